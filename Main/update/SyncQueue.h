// The downloads one file-list sync queued, in list order, as places in the sync's placement: the
// DownLoadInfo a worker gets (URL, local path, listed size) is made when the file's turn comes, so
// a long list holds a few bytes per queued file; a file rerouted to its patch keeps its download.
// Thread rule: main thread. Lifetime: shared by the sync's routines; its placement points into
// the sync's list, which outlives them.
#pragma once

#include "Main/update/DownLoadInfo.h"
#include "Main/update/RomateFileInfo.h"
#include "Main/update/SyncPlan.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class SyncQueue {
public:
    // stamp: the sync's version stamp; dataPath: the data folder the placement's paths are in.
    SyncQueue(std::shared_ptr<const SyncPlan::Placement> placed, std::string stamp, std::string dataPath);

    // Queues the placed entry as a whole file.
    void Add(size_t placedIndex);
    // Queues the placed entry through another download (its patch or compressed form).
    void AddRerouted(size_t placedIndex, DownLoadInfo download);

    size_t Size() const { return m_Places.size(); }
    bool Empty() const { return m_Places.empty(); }
    // The i-th download as the worker gets it.
    DownLoadInfo At(size_t i) const;
    // The list entry of the i-th file and its path in the data folder (where a rerouted file ends up).
    const RomateFileInfo& Entry(size_t i) const { return *m_Placed->infos[m_Places[i]]; }
    const std::string& Target(size_t i) const { return m_Placed->localPaths[m_Places[i]]; }
    // The rerouted downloads, in queue order.
    std::vector<DownLoadInfo> Rerouted() const;

    // The URL of a listed file: its name under the content base URL with the sync's stamp (or,
    // with the "digest" query, its MD5) after "?v=".
    static std::string FileUrl(const std::string& relative, const RomateFileInfo& info, const std::string& stamp);

private:
    std::shared_ptr<const SyncPlan::Placement> m_Placed;
    std::string m_Stamp;
    std::string m_DataPath;
    std::vector<uint32_t> m_Places;
    // Queue position and download of each rerouted file, by position.
    std::vector<std::pair<size_t, DownLoadInfo>> m_Rerouted;
};
