// What a packed release holds and the order in which its files go live: every file is content
// (new and changed first), then the file lists, then the signed manifest, then the version record,
// so that a player reading any version record finds every list and file it names already in place.
// Reading the plan checks the release itself (lists whole, every listed file present with its
// size and digest, the manifest matching) before anything live is touched.
// Thread rule: single-threaded tool. Lifetime: a value built once per publish.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ReleasePlan {
public:
    // In publishing order. Any file that is not a list, a manifest file or the version record is
    // content: the patch index and the patches of delta updates are content too, so they go out
    // before the lists that lead to them. A kind that must follow other content (an index that
    // names patches) gets a stage of its own here, between Content and Lists, and a rule in StageOf.
    enum class Stage { Content, Lists, Manifest, VersionRecord };
    static constexpr Stage STAGES[] = {Stage::Content, Stage::Lists, Stage::Manifest, Stage::VersionRecord};

    struct File {
        std::string name; // relative to the release, "/" between folders
        Stage stage = Stage::Content;
        uint64_t size = 0;
    };

    // Throws std::runtime_error naming the release and the fault when it is not one whole release.
    static ReleasePlan Read(const std::filesystem::path& release);

    const std::filesystem::path& Root() const { return m_Root; }
    const std::vector<File>& Files() const { return m_Files; }
    // The manifest's serial, when the release is signed.
    std::optional<int64_t> Serial() const { return m_Serial; }
    bool Holds(const std::string& name) const;

    // lists: the release's list names (files.txt and one per module of the version record).
    static Stage StageOf(const std::string& name, const std::vector<std::string>& lists);
    static const char* StageName(Stage stage);

private:
    void CheckLists(const std::vector<std::string>& lists) const;
    void CheckManifest();

    std::filesystem::path m_Root;
    std::vector<File> m_Files;
    std::optional<int64_t> m_Serial;
};
