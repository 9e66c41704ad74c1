#include "app/SettingsFile.h"

#include "Main/update/UpdateSettings.h"
#include "engine/display/PlatformWindow.h"

#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace {

using Json = nlohmann::json;

// Settings are flat; a deeper document is refused before it costs anything.
constexpr int MAX_DEPTH = 4;

// A set iterates in sorted order, so the error for a wrong platform lists "android, ios,
// osx-editor, other, webgl".
const std::set<std::string> PLATFORMS = {"android", "ios", "webgl", "osx-editor", "other"};
const std::set<std::string> CONTENT_QUERIES = {"stamp", "digest"};

struct Reader {
    const std::string& file;
    const std::string& key;
    const Json& value;

    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("settings file " + file + ": \"" + engine::Log::Quote(key) + "\" " + what);
    }
    std::string Text() const {
        if (!value.is_string()) Fail("must be a string");
        std::string text = value.get<std::string>();
        // A path or an address ends at a NUL for every C interface it reaches: what was checked
        // would not be what is used.
        if (text.find('\0') != std::string::npos) Fail("holds a NUL character");
        return text;
    }
    std::string OneOf(const std::set<std::string>& allowed) const {
        std::string v = Text();
        if (!allowed.count(v)) {
            std::string names;
            for (auto& a : allowed) names += (names.empty() ? "" : ", ") + a;
            Fail("must be one of " + names + ", not \"" + engine::Log::Quote(v) + "\"");
        }
        return v;
    }
    // An array of 1 to max non-empty strings.
    std::vector<std::string> Texts(size_t max) const {
        if (!value.is_array() || value.empty() || value.size() > max)
            Fail("must be an array of 1 to " + std::to_string(max) + " strings");
        std::vector<std::string> out;
        for (const Json& item : value) {
            if (!item.is_string() || item.get<std::string>().empty()) Fail("must hold non-empty strings only");
            out.push_back(item.get<std::string>());
        }
        return out;
    }
    bool Flag() const {
        if (!value.is_boolean()) Fail("must be true or false");
        return value.get<bool>();
    }
    int64_t Integer(int64_t low, int64_t high) const {
        if (!value.is_number_integer()) Fail("must be an integer");
        if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(high))
            Fail("must be at most " + std::to_string(high));
        int64_t v = value.get<int64_t>();
        if (v < low) Fail("must be at least " + std::to_string(low));
        if (v > high) Fail("must be at most " + std::to_string(high));
        return v;
    }
    double Number(bool allowZero) const {
        if (!value.is_number()) Fail("must be a number");
        double v = value.get<double>();
        if (!std::isfinite(v) || v < 0 || (!allowZero && v == 0))
            Fail(allowZero ? "must be 0 or more" : "must be more than 0");
        return v;
    }
};

using Setter = std::function<void(const Reader&, LauncherOptions&)>;

const std::map<std::string, Setter>& Setters() {
    static const std::map<std::string, Setter> setters = {
        {"server",
         [](const Reader& r, LauncherOptions& o) {
             o.server = r.Text();
             o.servers.clear();
         }},
        {"servers",
         [](const Reader& r, LauncherOptions& o) {
             o.servers = r.Texts(UpdateSettings::MAX_MIRRORS);
             o.server = o.servers.front();
         }},
        {"data-root", [](const Reader& r, LauncherOptions& o) { o.dataRoot = r.Text(); }},
        {"app-dir", [](const Reader& r, LauncherOptions& o) { o.appDir = r.Text(); }},
        {"platform", [](const Reader& r, LauncherOptions& o) { o.platform = r.OneOf(PLATFORMS); }},
        {"public-key", [](const Reader& r, LauncherOptions& o) { o.publicKey = r.Text(); }},
        {"allow-unsigned-code", [](const Reader& r, LauncherOptions& o) { o.allowUnsignedCode = r.Flag(); }},
        {"require-signed-content", [](const Reader& r, LauncherOptions& o) { o.requireSignedContent = r.Flag(); }},
        {"content-key", [](const Reader& r, LauncherOptions& o) { o.contentKey = r.Text(); }},
        {"headless", [](const Reader& r, LauncherOptions& o) { o.headless = r.Flag(); }},
        {"window",
         [](const Reader& r, LauncherOptions& o) {
             if (!engine::PlatformWindow::ParseSize(r.Text(), o.windowWidth, o.windowHeight))
                 r.Fail("must be WxH, 1 to 16384 each");
         }},
        {"screenshot", [](const Reader& r, LauncherOptions& o) { o.screenshot = r.Text(); }},
        {"log-file", [](const Reader& r, LauncherOptions& o) { o.logFile = r.Text(); }},
        {"log-max-bytes",
         [](const Reader& r, LauncherOptions& o) {
             o.logMaxBytes = static_cast<uint64_t>(r.Integer(1024, std::numeric_limits<int64_t>::max()));
         }},
        {"log-files", [](const Reader& r, LauncherOptions& o) { o.logFiles = static_cast<int>(r.Integer(1, 100)); }},
        {"verbose", [](const Reader& r, LauncherOptions& o) { o.verbose = r.Flag(); }},
        {"frame-rate",
         [](const Reader& r, LauncherOptions& o) { o.frameRate = static_cast<int>(r.Integer(-1, 1000)); }},
        {"stall-seconds",
         [](const Reader& r, LauncherOptions& o) { o.stallSeconds = static_cast<long>(r.Integer(0, 86400)); }},
        {"connect-timeout", [](const Reader& r, LauncherOptions& o) { o.connectTimeout = r.Number(false); }},
        {"ca-file", [](const Reader& r, LauncherOptions& o) { o.caFile = r.Text(); }},
        {"pinned-public-key", [](const Reader& r, LauncherOptions& o) { o.pinnedPublicKey = r.Text(); }},
        {"parallel-downloads",
         [](const Reader& r, LauncherOptions& o) {
             o.parallelDownloads = static_cast<int>(
                 r.Integer(UpdateSettings::MIN_PARALLEL_DOWNLOADS, UpdateSettings::MAX_PARALLEL_DOWNLOADS));
         }},
        {"exit-after-start",
         [](const Reader& r, LauncherOptions& o) {
             if (r.value.is_null())
                 o.exitAfterStart.reset();
             else
                 o.exitAfterStart = r.Number(false);
         }},
        {"repair", [](const Reader& r, LauncherOptions& o) { o.repair = r.Flag(); }},
        {"patches", [](const Reader& r, LauncherOptions& o) { o.patches = r.Flag(); }},
        {"page-url", [](const Reader& r, LauncherOptions& o) { o.pageUrl = r.Text(); }},
        {"device-info-url", [](const Reader& r, LauncherOptions& o) { o.deviceInfoUrl = r.Text(); }},
        {"analytics-url", [](const Reader& r, LauncherOptions& o) { o.analyticsUrl = r.Text(); }},
        {"content-query", [](const Reader& r, LauncherOptions& o) { o.contentQuery = r.OneOf(CONTENT_QUERIES); }},
        {"lua-instruction-budget",
         [](const Reader& r, LauncherOptions& o) {
             o.luaInstructionBudget =
                 static_cast<uint64_t>(r.Integer(static_cast<int64_t>(LauncherOptions::MIN_LUA_INSTRUCTION_BUDGET),
                                                 static_cast<int64_t>(LauncherOptions::MAX_LUA_INSTRUCTION_BUDGET)));
         }},
        {"lua-memory-bytes",
         [](const Reader& r, LauncherOptions& o) {
             o.luaMemoryBytes =
                 static_cast<uint64_t>(r.Integer(static_cast<int64_t>(LauncherOptions::MIN_LUA_MEMORY_BYTES),
                                                 static_cast<int64_t>(LauncherOptions::MAX_LUA_MEMORY_BYTES)));
         }},
        {"lua-host-memory-bytes",
         [](const Reader& r, LauncherOptions& o) {
             o.luaHostMemoryBytes =
                 static_cast<uint64_t>(r.Integer(static_cast<int64_t>(LauncherOptions::MIN_LUA_MEMORY_BYTES),
                                                 static_cast<int64_t>(LauncherOptions::MAX_LUA_MEMORY_BYTES)));
         }},
    };
    return setters;
}

} // namespace

void SettingsFile::Apply(std::string_view text, const std::string& name, LauncherOptions& options) {
    if (text.size() > MAX_BYTES)
        throw std::runtime_error("settings file " + name + ": larger than " + std::to_string(MAX_BYTES) + " bytes");
    Json doc;
    // The parser keeps the last of a key given twice; a file that says two things is refused.
    std::set<std::string> topKeys;
    std::string twice;
    try {
        doc = Json::parse(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
            if (depth > MAX_DEPTH)
                throw std::runtime_error("nested deeper than " + std::to_string(MAX_DEPTH) + " levels");
            if (event == Json::parse_event_t::key && depth == 1 && !topKeys.insert(parsed.get<std::string>()).second &&
                twice.empty())
                twice = parsed.get<std::string>();
            return true;
        });
    } catch (const std::exception& e) {
        throw std::runtime_error("settings file " + name + ": not JSON: " + engine::Log::Quote(e.what()));
    }
    if (!twice.empty())
        throw std::runtime_error("settings file " + name + ": \"" + engine::Log::Quote(twice) + "\" is given twice");
    if (!doc.is_object()) throw std::runtime_error("settings file " + name + ": must hold one JSON object");
    // "server" is the one-entry form of "servers": both may stand only when they agree.
    if (doc.contains("server") && doc.contains("servers") && doc["servers"].is_array() && !doc["servers"].empty() &&
        doc["servers"].front() != doc["server"])
        throw std::runtime_error("settings file " + name + ": \"server\" must be the first of \"servers\"");
    // Every key is checked before any is applied, so a bad file changes nothing.
    LauncherOptions updated = options;
    for (auto& [key, value] : doc.items()) {
        auto it = Setters().find(key);
        if (it == Setters().end())
            throw std::runtime_error("settings file " + name + ": unknown key \"" + engine::Log::Quote(key) + "\"");
        it->second(Reader{name, key, value}, updated);
    }
    options = std::move(updated);
}

void SettingsFile::Load(const std::string& path, LauncherOptions& options) {
    // Binary mode hands the bytes over unchanged, so the size limit counts what is really in the
    // file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("settings file " + path + ": " + std::strerror(errno));
    std::string text;
    // One byte more than the limit is enough to tell a file that is too large: Apply() then sees
    // MAX_BYTES + 1 bytes and refuses it, and the rest is never read.
    text.resize(MAX_BYTES + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the end and fail flags, which is the normal case here,
    // so only bad() counts as a read error.
    if (in.bad()) throw std::runtime_error("settings file " + path + ": cannot be read");
    // Cuts the buffer to the bytes that arrived; otherwise the parser would meet the zero bytes
    // that filled it. An empty file gives an empty text, which Apply() rejects as not JSON.
    text.resize(static_cast<size_t>(in.gcount()));
    Apply(text, path, options);
}

std::string SettingsFile::Print(const LauncherOptions& o) {
    nlohmann::ordered_json doc;
    doc["server"] = o.server;
    if (o.servers.size() > 1) doc["servers"] = o.servers;
    doc["data-root"] = o.dataRoot;
    doc["app-dir"] = o.appDir;
    doc["platform"] = o.platform;
    doc["public-key"] = o.publicKey;
    doc["allow-unsigned-code"] = o.allowUnsignedCode;
    doc["require-signed-content"] = o.requireSignedContent;
    doc["content-key"] = o.contentKey;
    doc["headless"] = o.headless;
    doc["window"] = std::to_string(o.windowWidth) + "x" + std::to_string(o.windowHeight);
    doc["screenshot"] = o.screenshot;
    doc["log-file"] = o.logFile;
    doc["log-max-bytes"] = o.logMaxBytes;
    doc["log-files"] = o.logFiles;
    doc["verbose"] = o.verbose;
    doc["frame-rate"] = o.frameRate;
    doc["stall-seconds"] = o.stallSeconds;
    doc["connect-timeout"] = o.connectTimeout;
    doc["ca-file"] = o.caFile;
    doc["pinned-public-key"] = o.pinnedPublicKey;
    doc["parallel-downloads"] = o.parallelDownloads;
    doc["exit-after-start"] = o.exitAfterStart ? nlohmann::ordered_json(*o.exitAfterStart) : nlohmann::ordered_json();
    doc["repair"] = o.repair;
    doc["patches"] = o.patches;
    doc["page-url"] = o.pageUrl;
    doc["device-info-url"] = o.deviceInfoUrl;
    doc["analytics-url"] = o.analyticsUrl;
    doc["content-query"] = o.contentQuery;
    doc["lua-instruction-budget"] = o.luaInstructionBudget;
    doc["lua-memory-bytes"] = o.luaMemoryBytes;
    doc["lua-host-memory-bytes"] = o.luaHostMemoryBytes;
    // Settings may hold any bytes; replacing bad UTF-8 keeps the print from failing on them.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
