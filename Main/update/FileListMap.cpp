#include "Main/update/FileListMap.h"

#include "Main/update/ContentPath.h"
#include "Main/update/UpdateSettings.h"

#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"

#include <algorithm>
#include <cctype>
#include <charconv>

std::string FileListMap::Trim(std::string_view s) { return std::string(engine::Trim(s)); }

namespace {

// An MD5 digest as a list may write it: 32 hexadecimal digits (capitals read, and never match).
bool IsDigest(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

} // namespace

void FileListMap::Set(const std::string& key, RomateFileInfo info) {
    auto it = m_Index.find(key);
    if (it != m_Index.end()) {
        m_Entries[it->second].second = std::move(info);
        return;
    }
    m_Index.emplace(key, m_Entries.size());
    m_Entries.emplace_back(key, std::move(info));
}

const RomateFileInfo* FileListMap::Find(const std::string& key) const {
    auto it = m_Index.find(key);
    return it == m_Index.end() ? nullptr : &m_Entries[it->second].second;
}

FileListMap FileListMap::Parse(std::string_view text, std::string_view listName) {
    FileListMap map;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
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
        if (sizeText.empty() || ec != std::errc() || end != sizeText.data() + sizeText.size()) {
            engine::Log::Error("file list entry skipped, size is not an integer: " + where());
            continue;
        }
        if (size < 0 || size > UpdateSettings::Current().maxFileSize) {
            engine::Log::Error("file list entry skipped, size out of bounds: " + where());
            continue;
        }
        RomateFileInfo info;
        info.name = Trim(fields[0]);
        info.md5 = std::string(digest);
        info.size = size;
        map.Set(std::string(fields[0]), std::move(info));
    }
    return map;
}
