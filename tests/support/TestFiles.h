// Small file helpers shared by the test suites: whole-file reads and writes, and test data whose
// every byte depends on its position, so a shifted, doubled or missing slice never matches.
// Thread rule: pure functions. Lifetime: none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// The tab-separated fields of one line of a server's access log (a view into the line).
inline std::vector<std::string_view> TabFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1))
        fields.push_back(line.substr(0, tab));
    fields.push_back(line);
    return fields;
}

// Lower-case letters from a xorshift stream: readable in a failure message, without a period that
// an offset error could line up with.
inline std::string Pattern(size_t size, int seed = 0) {
    std::string s(size, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(seed) * 0xBF58476D1CE4E5B9ull + 1);
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s[i] = static_cast<char>('a' + (x >> 32) % 26);
    }
    return s;
}

// Bytes of every value from a seeded congruential stream: incompressible, as real content mostly is.
inline std::string NoiseBytes(size_t size, unsigned seed) {
    std::string data(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return data;
}

} // namespace testsupport
