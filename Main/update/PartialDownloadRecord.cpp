#include "Main/update/PartialDownloadRecord.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

std::optional<PartialDownloadRecord> PartialDownloadRecord::Read(const std::string& localPath) {
    std::ifstream in(PathFor(localPath), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (!j.is_object() || !j.contains("md5") || !j["md5"].is_string() || !j.contains("size") ||
        !j["size"].is_number_integer())
        return std::nullopt;
    PartialDownloadRecord r;
    r.md5 = j["md5"].get<std::string>();
    r.size = j["size"].get<int64_t>();
    if (j.contains("validator") && j["validator"].is_string()) r.validator = j["validator"].get<std::string>();
    return r;
}

void PartialDownloadRecord::Write(const std::string& localPath) const {
    nlohmann::json j = {{"md5", md5}, {"size", size}, {"validator", validator}};
    try {
        // Atomic but not forced to disk: a record lost in a crash only costs a fresh download.
        engine::AtomicWriteFile(PathFor(localPath), j.dump(), engine::Durability::AtomicOnly);
    } catch (const std::exception& ex) {
        engine::Log::Warning(std::string("partial download record not written: ") + ex.what());
    }
}

void PartialDownloadRecord::Remove(const std::string& localPath) { std::remove(PathFor(localPath).c_str()); }
