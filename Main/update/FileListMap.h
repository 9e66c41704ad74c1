// The entries of a file list keyed by their path field exactly as written, in the order in
// which each key first appeared: a later line with the same key replaces the values but keeps
// the first place. Parse() applies the list reading rules and logs every line it skips.
// Thread rule: a value, built and read on one thread. Lifetime: a value.
#pragma once

#include "Main/update/RomateFileInfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
    // The same reading, keeping only the entries whose name (trimmed) keep accepts: a look at a
    // few names of a long list holds those alone.
    static FileListMap Parse(std::string_view text, std::string_view listName,
                             const std::function<bool(std::string_view name)>& keep);

    void Set(const std::string& key, RomateFileInfo info);
    // Room for count entries without growing (a list's lines are counted before they are read).
    void Reserve(size_t count);
    size_t Count() const { return m_Entries.size(); }
    bool Empty() const { return m_Entries.empty(); }
    const RomateFileInfo* Find(const std::string& key) const;
    auto begin() const { return m_Entries.begin(); }
    auto end() const { return m_Entries.end(); }

    static std::string Trim(std::string_view s);

private:
    // The slot of m_Slots that holds key's place, or the free one where it would go.
    size_t SlotOf(std::string_view key) const;
    void Rehash(size_t slots);

    std::vector<std::pair<std::string, RomateFileInfo>> m_Entries;
    // The entries' places by their key's hash (open addressing, at most half full; 0 is free, else
    // place + 1): a list of many files keeps no second copy of its keys.
    std::vector<uint32_t> m_Slots;
};
