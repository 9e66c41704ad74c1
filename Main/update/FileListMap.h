// The entries of a file list keyed by their path field exactly as written, in the order in
// which each key first appeared: a later line with the same key replaces the values but keeps
// the first place. Parse() applies the list reading rules and logs every line it skips.
// Thread rule: a value, built and read on one thread. Lifetime: a value.
#pragma once

#include "Main/update/RomateFileInfo.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class FileListMap {
public:
    // Splits at LF; only completely empty lines are skipped; each field is trimmed of white space
    // (so CR LF lines read like LF lines); fields after the third are ignored. A line with fewer
    // than three fields, a digest that is not 32 hexadecimal digits or a size that is not an
    // integer from 0 to the settings' file cap (2^48) is skipped with an error log (quoting a
    // bounded piece of it) that names the list and the line.
    static FileListMap Parse(std::string_view text, std::string_view listName);

    void Set(const std::string& key, RomateFileInfo info);
    size_t Count() const { return m_Entries.size(); }
    bool Empty() const { return m_Entries.empty(); }
    const RomateFileInfo* Find(const std::string& key) const;
    auto begin() const { return m_Entries.begin(); }
    auto end() const { return m_Entries.end(); }

    static std::string Trim(std::string_view s);

private:
    std::vector<std::pair<std::string, RomateFileInfo>> m_Entries;
    std::unordered_map<std::string, size_t> m_Index;
};
