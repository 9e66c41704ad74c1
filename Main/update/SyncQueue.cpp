/*
 * Keeps a sync's queue as 32-bit indexes into the shared placement and builds each download only
 * when At asks for it. Add and AddRerouted both append to m_Places; a rerouted entry also stores
 * its ready download beside its queue position, which At looks up first.
 */
#include "Main/update/SyncQueue.h"

#include "Main/update/ContentPath.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"

#include <algorithm>

SyncQueue::SyncQueue(std::shared_ptr<const SyncPlan::Placement> placed, std::string stamp, std::string dataPath)
    : m_Placed(std::move(placed)), m_Stamp(std::move(stamp)), m_DataPath(std::move(dataPath)) {}

std::string SyncQueue::FileUrl(const std::string& relative, const RomateFileInfo& info, const std::string& stamp) {
    // With the "digest" query a cache keeps each version of the file once and never serves a
    // stale one.
    const bool byDigest = UpdateSettings::Current().ContentQuery == "digest" && !info.md5.empty();
    return GameConfig::WebUrl() + ContentPath::EncodeUrlPath(relative) + "?v=" + (byDigest ? info.md5 : stamp);
}

void SyncQueue::Add(size_t placedIndex) { m_Places.push_back(static_cast<uint32_t>(placedIndex)); }

void SyncQueue::AddRerouted(size_t placedIndex, DownLoadInfo download) {
    // The position is taken before Add grows m_Places, so it is this entry's own. Positions
    // therefore rise, which the binary search in At needs.
    m_Rerouted.emplace_back(m_Places.size(), std::move(download));
    Add(placedIndex);
}

DownLoadInfo SyncQueue::At(size_t i) const {
    auto rerouted = std::lower_bound(m_Rerouted.begin(), m_Rerouted.end(), i,
                                     [](const auto& r, size_t position) { return r.first < position; });
    // After Add(4), AddRerouted(7, d), Add(9), m_Rerouted holds (1, d): At(1) returns d, At(2)
    // builds from placed entry 9.
    if (rerouted != m_Rerouted.end() && rerouted->first == i) return rerouted->second;
    const std::string& path = Target(i);
    DownLoadInfo d;
    // Cutting by length needs every placed path to begin with m_DataPath exactly.
    d.fileUrl = FileUrl(path.substr(m_DataPath.size()), Entry(i), m_Stamp);
    d.localPath = path;
    d.size = Entry(i).size;
    return d;
}

std::vector<DownLoadInfo> SyncQueue::Rerouted() const {
    std::vector<DownLoadInfo> out;
    out.reserve(m_Rerouted.size());
    for (const auto& r : m_Rerouted) out.push_back(r.second);
    return out;
}
