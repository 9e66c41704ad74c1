/*
 * Turns manifest text into a bounded table of file names with digests and sizes, writes that table
 * back as JSON, and compares received bytes or a file on disk against it. Parse refuses by
 * throwing through Fail, so a caller gets either a complete value or an exception. Mismatch and
 * FileMismatch instead return the reason as text, with nullopt meaning agreement. No signature is
 * verified and no clock is consulted here, so a match says nothing about either.
 */
#include "Main/update/ContentManifest.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Md5.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

using Json = nlohmann::json;
// A manifest is three levels deep; anything deeper is refused before it is built.
constexpr int MAX_DEPTH = 4;
// Caps how much of a name reaches an error message: a 100-byte name is shown as its first 80 bytes
// followed by three dots.
constexpr size_t QUOTE = 80;

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(std::string("manifest.json: ") + why); }

std::string Quote(std::string_view s) {
    return "\"" + std::string(s.substr(0, QUOTE)) + (s.size() > QUOTE ? "...\"" : "\"");
}

// Accepts one spelling only, because digests are compared as plain strings later: the same hash in
// upper case would never equal its lower-case form.
bool IsDigest(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

int64_t ReadInteger(const Json& object, const char* key, int64_t min) {
    auto it = object.find(key);
    if (it == object.end()) Fail(std::string("\"") + key + "\" is missing");
    // The library keeps non-negative literals as unsigned, so 9223372036854775808 counts as an
    // integer but would turn negative in int64_t; the second test refuses it before the
    // conversion. A value written 1.0 is a float and is refused too.
    if (!it->is_number_integer() || (it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX))
        Fail(std::string("\"") + key + "\" is not a 64-bit integer");
    int64_t v = it->get<int64_t>();
    if (v < min) Fail(std::string("\"") + key + "\" is below " + std::to_string(min));
    return v;
}

ManifestEntry ReadEntry(const std::string& name, const Json& value) {
    if (!value.is_object()) Fail("entry " + Quote(name) + " is not an object");
    auto digest = value.find("sha256");
    if (digest == value.end() || !digest->is_string() || !IsDigest(digest->get<std::string>()))
        Fail("entry " + Quote(name) + " has no lower-case SHA-256 digest");
    ManifestEntry entry;
    entry.sha256 = digest->get<std::string>();
    entry.size = ReadInteger(value, "size", 0);
    return entry;
}

} // namespace

ManifestEntry ManifestEntry::Of(std::string_view bytes) {
    return {engine::Sha256Hex(bytes.data(), bytes.size()), static_cast<int64_t>(bytes.size())};
}

ContentManifest ContentManifest::Parse(std::string_view text) {
    if (text.size() > MAX_BYTES) Fail("larger than " + std::to_string(MAX_BYTES) + " bytes");
    Json doc;
    try {
        // Depth counts from 0 at the root, so an entry's digest sits at 3. Fail throws a
        // runtime_error, which is not a Json::exception, so the depth message passes the catch
        // below unchanged.
        doc = Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
            if (depth > MAX_DEPTH) Fail("nested deeper than " + std::to_string(MAX_DEPTH) + " levels");
            return true;
        });
    } catch (const Json::exception& e) {
        Fail(std::string("not JSON (") + e.what() + ")");
    }
    if (!doc.is_object()) Fail("not a JSON object");
    ContentManifest m;
    if (ReadInteger(doc, "format", 0) != FORMAT) Fail("format is not " + std::to_string(FORMAT));
    // The minimum of 1 keeps a parsed manifest distinct from a default-constructed one, whose
    // serial is 0.
    m.serial = ReadInteger(doc, "serial", 1);
    m.expires = ReadInteger(doc, "expires", 0);
    auto files = doc.find("files");
    if (files == doc.end() || !files->is_object()) Fail("\"files\" is not an object");
    if (files->size() > MAX_FILES) Fail("more than " + std::to_string(MAX_FILES) + " files");
    for (auto& [name, value] : files->items()) {
        if (name.empty() || name.size() > MAX_NAME) Fail("a file name is empty or too long");
        m.files[name] = ReadEntry(name, value);
    }
    return m;
}

std::string ContentManifest::ToJson() const {
    nlohmann::ordered_json list = nlohmann::ordered_json::object();
    // The map iterates in name order and ordered_json keeps insertion order, so equal contents
    // give identical text.
    for (const auto& [name, entry] : files) list[name] = {{"sha256", entry.sha256}, {"size", entry.size}};
    nlohmann::ordered_json doc = {{"format", FORMAT}, {"serial", serial}, {"expires", expires}, {"files", list}};
    return doc.dump(2) + "\n";
}

std::optional<std::string> ContentManifest::Mismatch(const std::string& name, std::string_view bytes) const {
    auto it = files.find(name);
    if (it == files.end()) return Quote(name) + " is not in the signed manifest";
    // Size is compared first, so bytes of another length are refused without hashing.
    if (static_cast<int64_t>(bytes.size()) != it->second.size)
        return Quote(name) + " has " + std::to_string(bytes.size()) + " bytes, the signed manifest lists " +
               std::to_string(it->second.size);
    std::string digest = engine::Sha256Hex(bytes.data(), bytes.size());
    if (digest != it->second.sha256)
        return Quote(name) + " has SHA-256 " + digest + ", the signed manifest lists " + it->second.sha256;
    return std::nullopt;
}

std::optional<std::string> ContentManifest::FileMismatch(const std::string& name, const std::string& path) const {
    auto it = files.find(name);
    if (it == files.end()) return Quote(name) + " is not in the signed manifest";
    // Covers both the length and the digest step, since the file can vanish or become unreadable
    // between them.
    try {
        int64_t length = engine::FileLength(path);
        if (length != it->second.size)
            return Quote(name) + " has " + std::to_string(length) + " bytes, the signed manifest lists " +
                   std::to_string(it->second.size);
        std::string digest = engine::Sha256File(path);
        if (digest != it->second.sha256)
            return Quote(name) + " has SHA-256 " + digest + ", the signed manifest lists " + it->second.sha256;
    } catch (const std::exception& e) {
        return Quote(name) + " cannot be checked: " + e.what();
    }
    return std::nullopt;
}
