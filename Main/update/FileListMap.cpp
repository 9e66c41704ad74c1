/*
 * Reads the text of a file list into a vector of entries and finds them by key through a separate
 * hash index of vector positions. Parse walks the text line by line, checks digest and size, and
 * hands each accepted entry to Set. Set, Find and Rehash share the probing in SlotOf, which needs
 * a power-of-two index with a free slot left. Entries are not removed, so a stored position stays
 * valid as the map grows.
 */
#include "Main/update/FileListMap.h"

#include "Main/update/ContentPath.h"
#include "Main/update/UpdateSettings.h"

#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>

std::string FileListMap::Trim(std::string_view s) { return std::string(engine::Trim(s)); }

namespace {

// An MD5 digest as a list may write it: 32 hexadecimal digits (capitals read, and never match).
bool IsDigest(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

} // namespace

size_t FileListMap::SlotOf(std::string_view key) const {
    const size_t mask = m_Slots.size() - 1;
    // The mask wraps the probe: with 16 slots a hash of 31 starts at slot 15 and goes on at 0.
    // Callers make sure the index is not empty, and its free slots end the loop for an absent key.
    for (size_t slot = std::hash<std::string_view>{}(key)&mask;; slot = (slot + 1) & mask) {
        const uint32_t place = m_Slots[slot];
        if (place == 0 || m_Entries[place - 1].first == key) return slot;
    }
}

void FileListMap::Rehash(size_t slots) {
    size_t size = 16;
    while (size < slots) size *= 2;
    m_Slots.assign(size, 0);
    // The entries stay where they are; only their positions are hashed anew, since a key's slot
    // depends on the index size.
    for (size_t i = 0; i < m_Entries.size(); ++i) m_Slots[SlotOf(m_Entries[i].first)] = static_cast<uint32_t>(i + 1);
}

void FileListMap::Reserve(size_t count) {
    m_Entries.reserve(count);
    if (m_Slots.size() < 2 * count) Rehash(2 * count);
}

void FileListMap::Set(const std::string& key, RomateFileInfo info) {
    // Growing comes before SlotOf, as a rehash would make the slot found stale. The ninth entry
    // finds 16 slots below 18 and asks for 36, which becomes 64.
    if (m_Slots.size() < 2 * (m_Entries.size() + 1)) Rehash(4 * (m_Entries.size() + 1));
    const size_t slot = SlotOf(key);
    if (m_Slots[slot] != 0) {
        m_Entries[m_Slots[slot] - 1].second = std::move(info);
        return;
    }
    m_Entries.emplace_back(key, std::move(info));
    m_Slots[slot] = static_cast<uint32_t>(m_Entries.size());
}

// The pointer leads into the entry vector, so a later Set that makes it grow leaves it dangling.
const RomateFileInfo* FileListMap::Find(const std::string& key) const {
    if (m_Slots.empty()) return nullptr;
    const uint32_t place = m_Slots[SlotOf(key)];
    return place == 0 ? nullptr : &m_Entries[place - 1].second;
}

FileListMap FileListMap::Parse(std::string_view text, std::string_view listName) { return Parse(text, listName, {}); }

FileListMap FileListMap::Parse(std::string_view text, std::string_view listName,
                               const std::function<bool(std::string_view name)>& keep) {
    FileListMap map;
    // No line shorter than a path, a digest and a size makes an entry: empty lines reserve nothing.
    constexpr size_t SHORTEST_ENTRY = 1 + 1 + 32 + 1 + 1;
    // The smaller estimate wins: 3600 bytes reserve at most 101 entries, however many line feeds
    // they hold.
    if (!keep)
        map.Reserve(std::min(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
                             text.size() / SHORTEST_ENTRY + 1));
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // One past the end stops the loop; a text ending in LF still gives a last empty line,
        // which is skipped.
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        if (line.empty()) continue;
        std::vector<std::string_view> fields;
        size_t start = 0;
        while (fields.size() < 4) {
            size_t bar = line.find('|', start);
            fields.push_back(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
            if (bar == std::string_view::npos) break;
            start = bar + 1;
        }
        auto where = [&] {
            return std::string(listName) + " line " + std::to_string(lineNo) + ": \"" + engine::Log::Quote(line) + "\"";
        };
        if (fields.size() < 3) {
            engine::Log::Error("file list entry skipped, fewer than three fields: " + where());
            continue;
        }
        // A digest no file can have would be fetched and refused again on every attempt.
        const std::string_view digest = engine::Trim(fields[1]);
        if (!IsDigest(digest)) {
            engine::Log::Error("file list entry skipped, its digest is not 32 hexadecimal digits: " + where());
            continue;
        }
        std::string sizeText = Trim(fields[2]);
        int64_t size = 0;
        auto [end, ec] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
        // The end check refuses "12x", where from_chars stops after 12; a number too large for
        // int64_t sets ec.
        if (sizeText.empty() || ec != std::errc() || end != sizeText.data() + sizeText.size()) {
            engine::Log::Error("file list entry skipped, size is not an integer: " + where());
            continue;
        }
        if (size < 0 || size > UpdateSettings::Current().maxFileSize) {
            engine::Log::Error("file list entry skipped, size out of bounds: " + where());
            continue;
        }
        // Asked after the checks, so a malformed line is logged even if its name is not wanted.
        if (keep && !keep(engine::Trim(fields[0]))) continue;
        RomateFileInfo info;
        info.name = Trim(fields[0]);
        info.md5 = std::string(digest);
        info.size = size;
        // The key keeps its white space while info.name loses it: "a " and "a" become two entries
        // with the same name.
        map.Set(std::string(fields[0]), std::move(info));
    }
    return map;
}
