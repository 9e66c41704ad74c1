/*
 * Keeps a map from file name to the second it was first found dropped, and carries it between runs
 * as JSON. Update brings the map in line with the current drops, Due reads it without changing it,
 * and Save writes out whatever is left.
 */
#include "tools/pack/DroppedFiles.h"

#include "engine/core/FileUtil.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <set>

namespace fs = std::filesystem;

DroppedFiles DroppedFiles::Load(const fs::path& path) {
    DroppedFiles record;
    std::error_code ec;
    // A missing record, or one that is a link, gives an empty record without a warning.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return record;
    try {
        if (fs::file_size(path) > MAX_BYTES) throw std::runtime_error("larger than " + std::to_string(MAX_BYTES));
        const nlohmann::json j = nlohmann::json::parse(engine::ReadFileBytes(path.string()));
        for (const auto& [name, since] : j.at("dropped").items()) {
            if (!since.is_number_integer()) throw std::runtime_error("\"" + name + "\" has no time in seconds");
            record.m_Since[name] = since.get<int64_t>();
        }
    } catch (const std::exception& e) {
        std::cerr << "mirto-pack: warning: the record of dropped files " << path.string() << " does not read ("
                  << e.what() << "); their grace starts again now\n";
        // Names read before the failing one go too, so a half-read record is not used.
        record.m_Since.clear();
    }
    return record;
}

void DroppedFiles::Save(const fs::path& path) const {
    nlohmann::ordered_json j;
    j["format"] = 1;
    j["dropped"] = nlohmann::ordered_json::object();
    for (const auto& [name, since] : m_Since) j["dropped"][name] = since;
    engine::AtomicWriteFile(path.string(), j.dump(1) + "\n");
}

void DroppedFiles::Update(const std::vector<std::string>& dropped, int64_t now) {
    const std::set<std::string> current(dropped.begin(), dropped.end());
    for (auto it = m_Since.begin(); it != m_Since.end();)
        it = current.count(it->first) ? std::next(it) : m_Since.erase(it);
    // emplace leaves a name already present with its first time; overwriting it would restart the
    // grace at each Update.
    for (const std::string& name : current) m_Since.emplace(name, now);
}

std::vector<std::string> DroppedFiles::Due(int64_t now, int64_t grace) const {
    std::vector<std::string> due;
    // With now 1000 and grace 300 the limit is 700: a time of 700 is due, 701 is not.
    for (const auto& [name, since] : m_Since)
        // Compared this way round: a time from the record may be anything, now and grace are not.
        if (since <= now - grace) due.push_back(name);
    return due;
}
