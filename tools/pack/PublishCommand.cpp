// publish: puts a packed release (the --out folder of mirto-pack content) into the folder a
// content server serves, so that a player syncing meanwhile never meets a mix it cannot finish:
// new and changed content first, then the lists, the signed manifest and the version record last,
// each file by atomic rename and each stage flushed before the next. Unchanged files are left as
// they are (their validators stay, so resumes and caches keep working). Files of older releases
// that this one dropped stay for players still syncing on the older lists; --prune removes those
// dropped at least --grace seconds ago. A signed release older than the live one is refused:
// launchers that saw the live manifest would refuse it for ever.
#include "tools/pack/DroppedFiles.h"
#include "tools/pack/LiveFolder.h"
#include "tools/pack/PackCommand.h"
#include "tools/pack/ReleasePlan.h"

#include "Main/update/ContentManifest.h"

#include "engine/core/FileUtil.h"

#include <chrono>
#include <iostream>

namespace fs = std::filesystem;

namespace {

constexpr int64_t DEFAULT_GRACE_SECONDS = 24 * 3600;

class PublishCommand final : public PackCommand {
public:
    void Configure(CLI::App& c) override {
        c.add_option("--release", m_Release, "a packed release: the --out folder of mirto-pack content")
            ->required()
            ->check(CLI::ExistingDirectory);
        c.add_option("--live", m_Live, "the content folder the server serves (the content base URL names it)")
            ->required();
        c.add_flag("--prune", m_Prune, "remove live files the release dropped at least --grace seconds ago");
        c.add_option("--grace", m_Grace, "seconds a dropped file stays for players still syncing an older release")
            ->check(CLI::Range(int64_t{0}, int64_t{10} * 365 * 24 * 3600));
    }

    int Run() override {
        const ReleasePlan plan = ReleasePlan::Read(m_Release);
        LiveFolder live{fs::path(m_Live)};
        CheckSerial(plan, live);
        std::vector<std::string> names;
        for (const ReleasePlan::File& f : plan.Files()) names.push_back(f.name);
        live.CheckPlaceable(names);
        for (ReleasePlan::Stage stage : ReleasePlan::STAGES) PublishStage(plan, live, stage);
        Drop(plan, live);
        return 0;
    }

private:
    static void CheckSerial(const ReleasePlan& plan, const LiveFolder& live) {
        const fs::path manifest = live.Root() / ContentManifest::FILE_NAME;
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(manifest, ec))) return;
        int64_t liveSerial = 0;
        try {
            if (fs::file_size(manifest) > ContentManifest::MAX_BYTES) throw std::runtime_error("too large");
            liveSerial = ContentManifest::Parse(engine::ReadFileBytes(manifest.string())).serial;
        } catch (const std::exception& e) {
            std::cerr << "mirto-pack: warning: the live manifest does not read (" << e.what() << "); replacing it\n";
            return;
        }
        if (!plan.Serial())
            throw std::runtime_error("the live content is signed (manifest serial " + std::to_string(liveSerial) +
                                     ") and the release is not: launchers that require signed content would refuse "
                                     "it; pack it with --secret");
        if (*plan.Serial() < liveSerial)
            throw std::runtime_error("the release's manifest serial " + std::to_string(*plan.Serial()) +
                                     " is below the live one's, " + std::to_string(liveSerial) +
                                     ": launchers that saw the live manifest refuse it; to bring older content "
                                     "back, pack it again");
    }

    static void PublishStage(const ReleasePlan& plan, LiveFolder& live, ReleasePlan::Stage stage) {
        size_t added = 0, changed = 0, unchanged = 0;
        for (const ReleasePlan::File& f : plan.Files()) {
            if (f.stage != stage) continue;
            const fs::path source = plan.Root() / f.name;
            std::error_code ec;
            const bool existed = fs::exists(fs::symlink_status(live.Root() / f.name, ec));
            if (existed && live.Same(f.name, source)) {
                ++unchanged;
                continue;
            }
            live.Place(f.name, source);
            ++(existed ? changed : added);
        }
        // The next stage's files must not reach the disk before this one's.
        live.SyncFolders();
        std::cout << "publish: " << ReleasePlan::StageName(stage) << ": " << added << " new, " << changed
                  << " changed, " << unchanged << " unchanged\n";
    }

    void Drop(const ReleasePlan& plan, LiveFolder& live) const {
        std::vector<std::string> dropped;
        for (const std::string& name : live.Names())
            if (!plan.Holds(name)) dropped.push_back(name);
        const int64_t now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const fs::path recordPath = live.StatePath("dropped.json");
        DroppedFiles record = DroppedFiles::Load(recordPath);
        record.Update(dropped, now);
        size_t pruned = 0;
        if (m_Prune)
            for (const std::string& name : record.Due(now, m_Grace)) {
                live.Remove(name);
                record.Forget(name);
                ++pruned;
            }
        live.SyncFolders();
        record.Save(recordPath);
        std::cout << "publish: dropped: " << record.Count() << " kept";
        if (m_Prune)
            std::cout << ", " << pruned << " removed (dropped " << m_Grace << " s ago or earlier)";
        else if (record.Count() > 0)
            std::cout << " (--prune removes them " << m_Grace << " s after they were dropped)";
        std::cout << "\n";
    }

    std::string m_Release, m_Live;
    bool m_Prune = false;
    int64_t m_Grace = DEFAULT_GRACE_SECONDS;
};

} // namespace

MIRTO_PACK_COMMAND(PublishCommand, "publish",
                   "put a packed release into the served content folder: content, lists, manifest, version record")
