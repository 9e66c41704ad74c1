// Live reload's republish: an interpreted module's sources packed and signed with a development key,
// then put into the folder a content server serves, each file by atomic rename (LiveFolder) and each
// stage flushed before the next: the module and its signature, their entries in the main list, the
// signed manifest when the folder has one (re-signed with the same key), and last a version record
// with the next smallVersion. A launcher that sees the new record therefore finds everything it
// needs. Sources that pack to the bytes already live, under a signature of the same key, publish
// nothing.
// Thread rule: one publish per folder at a time (LiveFolder's lock). Lifetime: stateless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class LuaLivePublish {
public:
    static constexpr const char* MODULE = "HotFix.dll.bytes";
    static constexpr uintmax_t MAX_RECORD_BYTES = 64 * 1024;
    static constexpr uintmax_t MAX_LIST_BYTES = 64ull << 20;
    // Days the re-signed manifest stays valid.
    static constexpr int64_t MANIFEST_DAYS = 30;

    struct Result {
        bool published = false;
        int32_t smallVersion = 0; // the live record's, after the publish
        size_t files = 0;
        size_t bytes = 0;
    };

    // Throws, naming the file, when the sources do not pack or the live folder holds no version
    // record, or a main list without the module.
    static Result Publish(const std::filesystem::path& sources, const std::filesystem::path& live,
                          const std::vector<uint8_t>& secretKey, const std::string& module = MODULE);
};
