/*
 * Stores what is known of a partly downloaded file (md5, size, validator) as a small JSON record,
 * so that a later attempt can judge whether the bytes on disk may be continued. Read, Write and
 * Remove all locate the record through PathFor and so agree on its place. RemoveUnlisted sweeps
 * out records whose file is no longer listed. A malformed record reads as none, and a failed write
 * is only logged.
 */
#include "Main/update/PartialDownloadRecord.h"

#include "Main/update/LinkSafeFiles.h"

#include "Core/config/GameConfig.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unordered_set>

std::optional<PartialDownloadRecord> PartialDownloadRecord::Read(const std::string& localPath) {
    std::ifstream in(PathFor(localPath), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    // Parsing with exceptions off turns broken text into a discarded value, which the is_object
    // test below rejects.
    auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (!j.is_object() || !j.contains("md5") || !j["md5"].is_string() || !j.contains("size") ||
        !j["size"].is_number_integer())
        return std::nullopt;
    PartialDownloadRecord r;
    r.md5 = j["md5"].get<std::string>();
    r.size = j["size"].get<int64_t>();
    // Optional, unlike the other two fields; the package download starts over when it is empty.
    if (j.contains("validator") && j["validator"].is_string()) r.validator = j["validator"].get<std::string>();
    return r;
}

std::string PartialDownloadRecord::Folder() {
    std::string data = GameConfig::DataPath();
    while (data.size() > 1 && data.back() == '/') data.pop_back();
    // "/d/data/" gives "/d/data.resume/", a sibling folder; with the trailing slash left on, the
    // records would land inside the data folder.
    return data + ".resume/";
}

std::string PartialDownloadRecord::PathFor(const std::string& localPath) {
    const std::string data = GameConfig::DataPath();
    // A file outside the data folder has its record right next to it, where RemoveUnlisted does
    // not look.
    if (!LinkSafeFiles::IsBelow(data, localPath)) return localPath + SUFFIX;
    return Folder() + localPath.substr(data.size()) + SUFFIX;
}

void PartialDownloadRecord::RemoveUnlisted(const std::vector<std::string>& listedPaths, bool allowed) {
    if (!allowed) return;
    const std::string folder = Folder();
    std::error_code ec;
    // Paths are gathered first and deleted after the walk, so the folder does not change under the
    // iterator.
    std::vector<std::string> records;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        records.push_back(it->path().string());
    }
    // Most starts find no record at all: the listed paths are looked at only when some are there.
    if (records.empty()) return;
    const std::unordered_set<std::string_view> listed(listedPaths.begin(), listedPaths.end());
    const std::string data = GameConfig::DataPath();
    const std::string_view suffix = SUFFIX;
    for (const std::string& path : records) {
        // "<folder><relative>.part" belongs to the data folder's "<relative>".
        const std::string_view whole = path;
        // For folder "/d.resume/" (10 characters), "/d.resume/a.txt.part" (20) leaves 20 - 10 - 5
        // = 5 characters, "a.txt", looked up under the data folder. Files that do not fit this
        // pattern are removed too.
        const bool record = whole.size() > folder.size() + suffix.size() && whole.substr(0, folder.size()) == folder &&
                            whole.substr(whole.size() - suffix.size()) == suffix;
        if (record &&
            listed.count(data + std::string(whole.substr(folder.size(), whole.size() - folder.size() - suffix.size()))))
            continue;
        std::remove(path.c_str());
    }
}

void PartialDownloadRecord::Write(const std::string& localPath) const {
    nlohmann::json j = {{"md5", md5}, {"size", size}, {"validator", validator}};
    try {
        const std::string path = PathFor(localPath);
        const std::string folder = Folder();
        // Mirrored subfolders may not exist yet; a record next to its file needs no such
        // preparation.
        if (LinkSafeFiles::IsBelow(folder, path)) {
            LinkSafeFiles::PrepareFolder(folder, path.substr(0, path.rfind('/')));
        }
        // Atomic but not forced to disk: a record lost in a crash only costs a fresh download.
        engine::AtomicWriteFile(PathFor(localPath), j.dump(), engine::Durability::AtomicOnly);
    } catch (const std::exception& ex) {
        engine::Log::Warning(std::string("partial download record not written: ") + ex.what());
    }
}

void PartialDownloadRecord::Remove(const std::string& localPath) { std::remove(PathFor(localPath).c_str()); }
