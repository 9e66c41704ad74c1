// Writes a ZIP archive in memory, entry by entry, with fixed times and attributes, so that the
// same entries always give the same bytes (the bundle packer relies on it). Entries are stored
// or deflated; names are marked UTF-8. No ZIP64: an archive is refused past 4 GiB.
// Thread rule: one thread. Lifetime: the bytes are handed out by Finish().
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

class ZipArchiveWriter {
public:
    // Throws std::runtime_error on a duplicate or over-long name or when the archive grows too large.
    void Add(const std::string& name, std::span<const uint8_t> data, bool deflate = true);
    void Add(const std::string& name, const std::string& text, bool deflate = true);
    std::vector<uint8_t> Finish();
    size_t EntryCount() const { return m_Central.size(); }

private:
    struct CentralRecord {
        std::string name;
        uint16_t method;
        uint32_t crc;
        uint32_t compressed;
        uint32_t size;
        uint32_t offset;
    };
    std::vector<uint8_t> m_Out;
    std::vector<CentralRecord> m_Central;
    bool m_Finished = false;
};

} // namespace engine
