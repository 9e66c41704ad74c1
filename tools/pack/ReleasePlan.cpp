/*
 * Turns a packed release folder into a checked, ordered list of files to publish. Read takes the
 * list names from version.txt, walks the folder, gives each file its stage through StageOf and
 * sorts the result. CheckLists and CheckManifest then compare that result with what the lists and
 * the manifest claim, so both need m_Files complete. A release that fails a check ends in an
 * exception, and the caller gets no partial plan.
 */
#include "tools/pack/ReleasePlan.h"

#include "Main/update/ContentManifest.h"
#include "Main/update/FileListMap.h"
#include "Main/update/ListEntryName.h"

#include "Core/config/Version.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

constexpr const char* VERSION_RECORD = "version.txt";
constexpr const char* MAIN_LIST = "files.txt";
// Far above any release; a folder holding more is not one.
constexpr size_t MAX_FILES = 1'000'000;
// The two limits are 1,048,576 bytes for the version record and 67,108,864 bytes for one list.
constexpr uint64_t MAX_RECORD_BYTES = 1ull << 20;
constexpr uint64_t MAX_LIST_BYTES = 64ull << 20;

// The size is checked before the content is loaded, so an oversized file costs no memory. A file
// of exactly max bytes is still accepted. A missing file makes file_size throw a filesystem_error,
// which callers can catch as std::exception. The parameter what only serves the message.
std::string ReadBounded(const fs::path& path, uint64_t max, const std::string& what) {
    const uint64_t size = fs::file_size(path);
    if (size > max)
        throw std::runtime_error(what + " " + path.string() + " has " + std::to_string(size) + " bytes, more than " +
                                 std::to_string(max));
    return engine::ReadFileBytes(path.string());
}

} // namespace

// The order of the tests decides between overlapping names: a module called "version" would yield
// the list name "version.txt", and that file still counts as the version record. Names are
// compared as whole relative paths, so "files.txt" at the root is a list while "sub/files.txt" is
// content.
ReleasePlan::Stage ReleasePlan::StageOf(const std::string& name, const std::vector<std::string>& lists) {
    if (name == VERSION_RECORD) return Stage::VersionRecord;
    if (name == ContentManifest::FILE_NAME || name == ContentManifest::SIGNATURE_NAME) return Stage::Manifest;
    if (std::find(lists.begin(), lists.end(), name) != lists.end()) return Stage::Lists;
    return Stage::Content;
}

const char* ReleasePlan::StageName(Stage stage) {
    switch (stage) {
    case Stage::Content: return "content";
    case Stage::Lists: return "lists";
    case Stage::Manifest: return "manifest";
    case Stage::VersionRecord: return "version record";
    }
    // Reached only for a value outside the enum. A stage added to the enum needs its own case
    // above, or its progress line shows "?".
    return "?";
}

// Matches the whole relative name exactly, including case. It scans linearly because m_Files is
// sorted by stage first, which rules out a binary search by name alone.
bool ReleasePlan::Holds(const std::string& name) const {
    return std::any_of(m_Files.begin(), m_Files.end(), [&](const File& f) { return f.name == name; });
}

ReleasePlan ReleasePlan::Read(const fs::path& release) {
    ReleasePlan plan;
    plan.m_Root = release;
    if (!fs::is_directory(release)) throw std::runtime_error("--release " + release.string() + " is not a folder");
    if (fs::exists(release / ".pack-staging"))
        throw std::runtime_error("release " + release.string() +
                                 " holds .pack-staging: its pack did not finish; pack it again");
    const fs::path record = release / VERSION_RECORD;
    // symlink_status does not follow links, so a version.txt that is itself a link is refused
    // here, before anything is read through it.
    if (!fs::is_regular_file(fs::symlink_status(record)))
        throw std::runtime_error("release " + release.string() + " has no version.txt: it is not a packed release");
    // The record can fail in two ways: reading or parsing throws, which is reported again with the
    // release's path, or parsing gives no value, which the test after the catch turns into an
    // error. Past that test version can be dereferenced.
    std::optional<Version> version;
    try {
        version = Version::FromJson(ReadBounded(record, MAX_RECORD_BYTES, "version record"));
    } catch (const std::exception& e) {
        throw std::runtime_error("release " + release.string() + ": version.txt does not read: " + e.what());
    }
    if (!version) throw std::runtime_error("release " + release.string() + ": version.txt is empty");
    // files.txt is required even when the record names no modules. With modules "a" and "b" the
    // lists are files.txt, a.txt and b.txt.
    std::vector<std::string> lists{MAIN_LIST};
    if (version->moudleList)
        for (const MoudleVersion& module : *version->moudleList) lists.push_back(module.gameName + ".txt");

    for (auto it = fs::recursive_directory_iterator(release); it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& e = *it;
        // Forward slashes on every platform, the form in which StageOf, Holds and the lists'
        // entries are compared.
        const std::string rel = e.path().lexically_relative(release).generic_string();
        // This test must come first, because is_directory and is_regular_file follow links: a link
        // to a folder would otherwise be skipped below as a plain directory, and a link to a file
        // would be taken for a real one.
        if (e.is_symlink())
            throw std::runtime_error("release " + release.string() + " holds a symbolic link, " + rel +
                                     ": a release is copied as files, never through links");
        if (e.is_directory()) continue;
        if (!e.is_regular_file())
            throw std::runtime_error("release " + release.string() + " holds " + rel + ", which is not a regular file");
        const Stage stage = StageOf(rel, lists);
        // Content is requested by the names the lists give; the other files have fixed names.
        if (auto why = stage == Stage::Content ? ListEntryName::Problem(rel) : std::nullopt; why)
            throw std::runtime_error("release " + release.string() + " holds \"" + engine::Log::Quote(rel) +
                                     "\", a name the launcher cannot request as written: " + *why);
        if (plan.m_Files.size() >= MAX_FILES)
            throw std::runtime_error("release " + release.string() + " holds more than " + std::to_string(MAX_FILES) +
                                     " files");
        plan.m_Files.push_back({rel, stage, e.file_size()});
    }
    // Within a stage by name, so two publishes of one release go out alike.
    std::sort(plan.m_Files.begin(), plan.m_Files.end(),
              [](const File& a, const File& b) { return a.stage != b.stage ? a.stage < b.stage : a.name < b.name; });
    // The lists are checked first, so a release with both faults reports the list's. CheckManifest
    // also sets the serial.
    plan.CheckLists(lists);
    plan.CheckManifest();
    return plan;
}

// Checks in one direction: each list and each of its entries must exist in the release, but a
// content file that no list mentions raises no error. Stops at the first fault.
void ReleasePlan::CheckLists(const std::vector<std::string>& lists) const {
    std::unordered_map<std::string, const File*> byName;
    // The pointers refer to elements of m_Files and stay valid because nothing adds to or reorders
    // it during this method.
    for (const File& f : m_Files) byName[f.name] = &f;
    for (const std::string& list : lists) {
        if (!byName.count(list))
            throw std::runtime_error("release " + m_Root.string() + " lacks the list " + list +
                                     " that its version record names");
        const FileListMap entries = FileListMap::Parse(ReadBounded(m_Root / list, MAX_LIST_BYTES, "file list"), list);
        for (const auto& [key, info] : entries) {
            auto found = byName.find(info.name);
            if (found == byName.end())
                throw std::runtime_error("release " + m_Root.string() + ": " + list + " lists \"" +
                                         engine::Log::Quote(info.name) + "\", which the release does not hold");
            // The size is compared first, so a file of the wrong length is refused without being
            // read for its digest.
            if (static_cast<int64_t>(found->second->size) != info.size ||
                engine::Md5File((m_Root / info.name).string()) != info.md5)
                throw std::runtime_error("release " + m_Root.string() + ": \"" + engine::Log::Quote(info.name) +
                                         "\" is not the file " + list + " lists (size or digest differ)");
        }
    }
}

// With neither file the release counts as unsigned and m_Serial stays empty, which PublishCommand
// tests before it replaces signed live content. With just one of the two the release is refused.
void ReleasePlan::CheckManifest() {
    const bool manifest = Holds(ContentManifest::FILE_NAME), signature = Holds(ContentManifest::SIGNATURE_NAME);
    if (!manifest && !signature) return;
    if (manifest != signature)
        throw std::runtime_error("release " + m_Root.string() + " holds only one of manifest.json and its signature");
    const ContentManifest parsed = ContentManifest::Parse(
        ReadBounded(m_Root / ContentManifest::FILE_NAME, ContentManifest::MAX_BYTES, "manifest"));
    for (const auto& [name, entry] : parsed.files) {
        if (!Holds(name))
            throw std::runtime_error("release " + m_Root.string() + ": manifest.json lists " +
                                     engine::Log::Quote(name) + ", which the release does not hold");
        // FileMismatch gives a reason when the file on disk differs from its entry, and nothing
        // when it matches.
        if (auto why = parsed.FileMismatch(name, (m_Root / name).string()))
            throw std::runtime_error("release " + m_Root.string() + ": manifest.json does not match " +
                                     engine::Log::Quote(name) + ": " + *why);
    }
    // Set last, so a serial is present only after all the manifest's entries have matched.
    m_Serial = parsed.serial;
}
