// The patch side of a file-list sync: fetches the server's patch index, reroutes a file that can
// come as a patch from its local copy (or in its compressed form) to a download of that instead,
// through the same worker, resume and back-off as any file, then applies it on a thread of its own
// (PatchApplier) and counts the file done once the result matches the list. Anything that fails
// on the way (the download given up, a damaged or lying frame, a base changed meanwhile) ends in
// one line saying why and the whole file fetched by the same worker.
// Thread rule: main thread; only the apply runs elsewhere, on data it owns. Lifetime: owned by the
// file-list sync; an apply still running is waited for when its item or this goes.
#pragma once

#include "Main/update/DownLoadInfo.h"
#include "Main/update/PatchApplier.h"
#include "Main/update/PatchIndex.h"
#include "Main/update/PatchPlan.h"
#include "Main/update/RomateFileInfo.h"

#include "engine/routine/Routine.h"

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class DownLoadManager;
class SignedContentGate;
class ThreadManager;

class PatchDownload {
public:
    // Failed attempts in a row after which a patch is given up for the whole file.
    static constexpr uint32_t ATTEMPTS = 3;

    PatchDownload(DownLoadManager& host, const SignedContentGate& signedContent)
        : m_Host(host), m_Signed(signedContent) {}
    ~PatchDownload();
    PatchDownload(const PatchDownload&) = delete;
    PatchDownload& operator=(const PatchDownload&) = delete;

    // Patches are on and a file the plan fetches is large enough to come as one.
    static bool WorthAsking(const SyncPlan::Placement& placed, const SyncPlan::Actions& plan);
    // Fetches the index once (no retries: without it files come whole) and keeps it until the
    // next fetch; a missing, refused or unreadable index leaves none, with one line.
    engine::Routine FetchIndex();
    std::vector<PatchPlan::Choice> Choose(const SyncPlan::Placement& placed,
                                          const std::vector<SyncPlan::LocalFile>& local,
                                          const SyncPlan::Actions& plan) const;
    // What the sync queues for the file it would fetch as whole: whole itself, or the download of
    // its patch or compressed form into the patch folder (its path added to queued).
    DownLoadInfo Reroute(const DownLoadInfo& whole, const RomateFileInfo& info, const PatchPlan::Choice& choice,
                         const std::string& stamp, std::vector<std::string_view>& queued);
    // A rerouted download keeps the file's local copy as its base.
    bool KeepsBase(const DownLoadInfo& queued) const;

    // The sync's loops: hands the queued download to the worker; then, once per frame, whether the
    // file it stands for is in place and verified.
    void Begin(ThreadManager& worker, const DownLoadInfo& queued);
    bool Poll(ThreadManager& worker, const DownLoadInfo& queued);
    // The entry the worker checks a rerouted download against (the index's size and MD5).
    const RomateFileInfo* QueuedEntry(const std::string& localPath) const;
    // The worker downloads a patch or compressed form now.
    bool IsRerouted(const ThreadManager& worker) const;
    // The file a local path stands for, as the view shows it ("a/b.bin (patch)").
    std::string ShownName(const std::string& localPath) const;
    // The sync is over: the items of its rerouted downloads go.
    void Forget(const std::vector<DownLoadInfo>& rerouted);
    // Removes what earlier runs left in the patch folder that none of the sync's rerouted
    // downloads will resume.
    static void RemoveStale(const std::vector<DownLoadInfo>& rerouted);

private:
    struct Item {
        enum class Stage { Downloading, Applying, Whole, Done };
        Stage stage = Stage::Downloading;
        PatchPlan::Route route = PatchPlan::Route::Patch;
        std::string target;
        std::string wholeUrl;
        RomateFileInfo info;  // the file's list entry
        RomateFileInfo frame; // the patch's or compressed form's (its path on the server)
        std::optional<PatchApplier::FileStamp> base;
        std::future<std::string> applying; // empty: made and in place; else why not
    };
    void StartApply(Item& item, const std::string& framePath);
    void Finish(ThreadManager& worker, Item& item, const std::string& framePath);
    void FallBack(ThreadManager& worker, Item& item, const std::string& framePath, const std::string& why);
    static std::string Relative(const std::string& localPath);

    DownLoadManager& m_Host;
    const SignedContentGate& m_Signed;
    std::shared_ptr<const PatchIndex> m_Index;
    std::unordered_map<std::string, Item> m_Items; // by the local path of the frame
};
