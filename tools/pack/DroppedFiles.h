// The record of live files that a published release no longer holds, with the time each was first
// found dropped: players that began a sync on an older release may still ask for them, so they are
// removed only once that time lies a grace period back. Kept as JSON in the live folder's state
// folder; a record that does not read counts as empty (with a warning), which only delays removals.
// Thread rule: single-threaded tool. Lifetime: a value, loaded and saved once per publish.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

class DroppedFiles {
public:
    static constexpr uint64_t MAX_BYTES = 64ull << 20;

    static DroppedFiles Load(const std::filesystem::path& path);
    // Written through a temporary file and a rename.
    void Save(const std::filesystem::path& path) const;

    // dropped: every live name the release does not hold, now. Names new to the record are noted
    // at now; names no longer dropped (published again, or gone) are forgotten.
    void Update(const std::vector<std::string>& dropped, int64_t now);
    // The names dropped at least grace seconds before now.
    std::vector<std::string> Due(int64_t now, int64_t grace) const;
    void Forget(const std::string& name) { m_Since.erase(name); }
    size_t Count() const { return m_Since.size(); }

private:
    std::map<std::string, int64_t> m_Since;
};
