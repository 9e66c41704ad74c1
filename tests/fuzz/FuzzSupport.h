// Helpers shared by the fuzz targets: the input as text, a log sink that fails the run when one
// record quotes more outside text than a log line may hold, and a private scratch folder under
// $TMPDIR (scripts/fuzz gives every target its own) emptied before each input.
// Thread rule: one fuzzing thread. Lifetime: process-wide statics, set up on the first input.
#pragma once

#include "engine/core/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace fuzzsupport {

// No record of ours needs more: a longer one quotes outside text without a bound.
constexpr size_t MAX_LOG_RECORD = 16 * 1024;

inline std::string_view Text(const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

class BoundedLogSink final : public engine::LogSink {
public:
    void Write(engine::LogLevel, std::string_view message) override {
        if (message.size() <= MAX_LOG_RECORD) return;
        std::fprintf(stderr, "log record of %zu bytes (limit %zu): %.200s\n", message.size(), MAX_LOG_RECORD,
                     std::string(message.substr(0, 200)).c_str());
        std::abort();
    }
};

// Replaces the default sinks: a target runs millions of inputs and must not print each record.
inline void QuietBoundedLogs() {
    static const bool once = [] {
        engine::Log::ClearSinks();
        engine::Log::AddSink(std::make_shared<BoundedLogSink>());
        return true;
    }();
    (void)once;
}

// A folder of this target's own below $TMPDIR, removed and created again empty.
inline std::filesystem::path FreshScratch(const std::string& name) {
    static const std::filesystem::path base = [] {
        std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("mirto-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        return root;
    }();
    std::filesystem::path dir = base / name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace fuzzsupport
