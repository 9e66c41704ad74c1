/*
 * Packs Lua sources and republishes the module into a live content folder, or reports that it is
 * live already. The signature, the edited main list, the next version record and, where the folder
 * has one, a fresh manifest are first built in a staging folder. Only then are the staged files
 * placed one after another, the version record last, so a refusal during preparation leaves the
 * served files as they were. The helpers before Publish read the live files and derive the new
 * texts without writing anything.
 */
#include "tools/pack/LuaLivePublish.h"

#include "tools/pack/LiveFolder.h"
#include "tools/pack/LuaSources.h"
#include "tools/pack/ManifestWriter.h"
#include "tools/pack/PackFiles.h"

#include "Main/update/ContentManifest.h"
#include "Main/update/ListEntryName.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"
#include "engine/hotcode/CodeSignature.h"
#include "engine/hotcode/LuaModuleArchive.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr const char* VERSION_RECORD = "version.txt";
constexpr const char* MAIN_LIST = "files.txt";

// The status is taken without following links, so a link is refused like a missing file. The size
// is checked before reading: a version record of 65536 bytes is read, one of 65537 throws.
std::string ReadBounded(const fs::path& path, uintmax_t max, const std::string& what) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
        throw std::runtime_error("the live " + what + " " + path.string() + " is missing (or not a file)");
    const uintmax_t size = fs::file_size(path);
    if (size > max)
        throw std::runtime_error("the live " + what + " " + path.string() + " has " + std::to_string(size) +
                                 " bytes, more than " + std::to_string(max));
    return engine::ReadFileBytes(path.string());
}

// A missing file or a link counts as different rather than as an error, and a differing size
// settles the answer without reading the file.
bool HoldsBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) || fs::file_size(path, ec) != bytes.size()) return false;
    const std::string held = engine::ReadFileBytes(path.string());
    return std::equal(held.begin(), held.end(), bytes.begin(), bytes.end());
}

// The public key is derived from the secret key at hand, so a valid signature by another key gives
// false and the module is published again.
bool SignedBy(const fs::path& signature, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& secretKey) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(signature, ec)) ||
        fs::file_size(signature, ec) != engine::CodeSignature::SIGNATURE_SIZE)
        return false;
    const std::string held = engine::ReadFileBytes(signature.string());
    return engine::CodeSignature::Verify(engine::CodeSignature::PublicKeyOf(secretKey), bytes,
                                         std::vector<uint8_t>(held.begin(), held.end()));
}

std::string Entry(const std::string& name, const std::vector<uint8_t>& bytes) {
    return name + "|" + engine::Md5Hex(bytes.data(), bytes.size()) + "|" + std::to_string(bytes.size());
}

// Callers end the prefix with the bar, so "HotFix.dll.bytes|" does not match the line of
// "HotFix.dll.bytes.sig".
bool StartsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// The main list with the module's and its signature's entries for the new bytes, every other line
// as it was; the signature's entry goes after the module's when the list had none.
std::string Relist(const std::string& list, const std::string& module, const std::vector<uint8_t>& bytes,
                   const std::vector<uint8_t>& signature) {
    const std::string sigName = module + engine::CodeSignature::SIGNATURE_SUFFIX;
    std::vector<std::string> lines;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Known before the loop because the signature's line may stand after the module's; adding one
    // at the module's line without looking ahead would list it twice.
    const bool hadSignature =
        std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return StartsWith(l, sigName + "|"); });
    std::string out;
    bool listed = false;
    for (const std::string& line : lines) {
        if (StartsWith(line, module + "|")) {
            listed = true;
            out += Entry(module, bytes) + "\n";
            if (!hadSignature) out += Entry(sigName, signature) + "\n";
        } else if (StartsWith(line, sigName + "|")) {
            out += Entry(sigName, signature) + "\n";
        } else {
            out += line + "\n";
        }
    }
    // Relist runs while staging, so a list without the module stops the publish before any live
    // file is replaced.
    if (!listed)
        throw std::runtime_error("the live main list lists no " + module +
                                 ": publish the content with the module once (mirto-pack content), then watch");
    return out;
}

// The record with the next smallVersion, every other key as it was.
std::pair<std::string, int32_t> NextRecord(const std::string& text) {
    // Parsing without exceptions turns broken JSON into a value that is no object, which the next
    // check refuses. The ordered type keeps the keys in their order.
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!record.is_object() || !record.contains("smallVersion") || !record["smallVersion"].is_number_integer())
        throw std::runtime_error("the live version record is not an object with an integer smallVersion");
    const int64_t small = record["smallVersion"].get<int64_t>();
    // The bound leaves room for the increment: 2147483646 still becomes 2147483647, while
    // 2147483647 itself is refused.
    if (small < 0 || small >= std::numeric_limits<int32_t>::max())
        throw std::runtime_error("the live version record's smallVersion " + std::to_string(small) +
                                 " cannot grow within 32 bits");
    record["smallVersion"] = small + 1;
    return {record.dump(), static_cast<int32_t>(small + 1)};
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

} // namespace

LuaLivePublish::Result LuaLivePublish::Publish(const fs::path& sources, const fs::path& live,
                                               const std::vector<uint8_t>& secretKey, const std::string& module) {
    // Collecting and packing come before the live folder is opened, so sources that do not pack
    // fail without touching it.
    const std::map<std::string, std::string> files = LuaSources::Collect(sources);
    const std::vector<uint8_t> bytes = engine::LuaModuleArchive::Build(files);
    LiveFolder folder(live);
    Result result{false, 0, files.size(), bytes.size()};
    const std::string record = ReadBounded(live / VERSION_RECORD, MAX_RECORD_BYTES, "version record");
    const std::string list = ReadBounded(live / MAIN_LIST, MAX_LIST_BYTES, "main list");
    const std::string sigName = module + engine::CodeSignature::SIGNATURE_SUFFIX;
    // Live already: these bytes, under a signature of this key (a module the release key signed is
    // published again, for the development run that trusts this one).
    if (HoldsBytes(live / module, bytes) && SignedBy(live / sigName, bytes, secretKey)) {
        // Nothing is written on this path. A record that does not parse or has no integer
        // smallVersion leaves the result's number at 0.
        const nlohmann::json current = nlohmann::json::parse(record, nullptr, false);
        if (current.is_object() && current.contains("smallVersion") && current["smallVersion"].is_number_integer())
            result.smallVersion = current["smallVersion"].get<int32_t>();
        return result;
    }

    const std::vector<uint8_t> signature = engine::CodeSignature::Sign(secretKey, bytes);
    auto [nextRecord, small] = NextRecord(record);
    const fs::path staging = folder.StatePath("live-reload");
    // The staging folder is removed only at the end of a successful publish, so one that threw
    // midway may have left files here.
    fs::remove_all(staging);
    fs::create_directories(staging);
    PackFiles::Write((staging / "module").string(), bytes, 0644, true);
    PackFiles::Write((staging / "signature").string(), signature, 0644, true);
    PackFiles::Write((staging / MAIN_LIST).string(), Bytes(Relist(list, module, bytes, signature)), 0644, true);
    PackFiles::Write((staging / VERSION_RECORD).string(), Bytes(nextRecord), 0644, true);

    // The manifest signs the new list and record: it is made over the staged copies of every file it names.
    std::vector<std::string> placed = {module, sigName, MAIN_LIST, VERSION_RECORD};
    // A link counts as existing here, even a dangling one, and ReadBounded then refuses it; the
    // publish fails instead of going on without a manifest.
    const bool manifest = fs::exists(fs::symlink_status(live / ContentManifest::FILE_NAME));
    if (manifest) {
        const ContentManifest old = ContentManifest::Parse(
            ReadBounded(live / ContentManifest::FILE_NAME, ContentManifest::MAX_BYTES, "manifest"));
        std::vector<std::string> names;
        for (const auto& [name, entry] : old.files) {
            names.push_back(name);
            // Both are already staged with their new contents; copying the live ones would
            // overwrite them with the old.
            if (name == MAIN_LIST || name == VERSION_RECORD) continue;
            // The name is checked before it is joined to the live and staging paths, where the
            // copy below reads and writes.
            if (std::optional<std::string> why = ListEntryName::Problem(name))
                throw std::runtime_error("the live manifest names \"" + engine::Log::Quote(name) + "\": " + *why);
            const fs::path source = live / name;
            if (!fs::is_regular_file(fs::symlink_status(source)))
                throw std::runtime_error("the live manifest names " + name + ", which is not a file in " +
                                         live.string());
            fs::create_directories((staging / name).parent_path());
            fs::copy_file(source, staging / name, fs::copy_options::overwrite_existing);
        }
        // The validity is passed in seconds: 30 days * 86400 = 2592000. The previous serial comes
        // from the live folder, since the staging folder holds no earlier manifest.
        ManifestWriter::Write(staging, names, secretKey, MANIFEST_DAYS * 86400, ManifestWriter::PreviousSerial(live));
        placed.insert(placed.end(), {ContentManifest::SIGNATURE_NAME, ContentManifest::FILE_NAME});
    }
    // Asked for all names together before the first Place, so a refusal cannot leave the folder
    // half replaced.
    folder.CheckPlaceable(placed);

    // The module and its signature go before the list, which already carries their new MD5 and
    // size. The sync after each stage keeps a crash from leaving a later stage on disk without the
    // earlier one.
    folder.Place(module, staging / "module");
    folder.Place(sigName, staging / "signature");
    folder.SyncFolders();
    folder.Place(MAIN_LIST, staging / MAIN_LIST);
    folder.SyncFolders();
    if (manifest) {
        folder.Place(ContentManifest::SIGNATURE_NAME, staging / ContentManifest::SIGNATURE_NAME);
        folder.Place(ContentManifest::FILE_NAME, staging / ContentManifest::FILE_NAME);
        folder.SyncFolders();
    }
    // The raised smallVersion announces the publish, so it goes last: if the record said 41 and a
    // step before this throws, it still says 41.
    folder.Place(VERSION_RECORD, staging / VERSION_RECORD);
    folder.SyncFolders();
    fs::remove_all(staging);
    result.published = true;
    result.smallVersion = small;
    return result;
}
