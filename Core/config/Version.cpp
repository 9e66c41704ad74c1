/*
 * Turns the text of a version record into a Version, refusing malformed input with an error that
 * says what was wrong. ReadFile loads a bounded number of bytes and passes them to FromJson, which
 * checks the nesting depth, parses, and then reads each known key through ReadInt32 or ReadModule.
 * Errors found here go through Fail, and ReadFile adds the path to those that come out of
 * FromJson.
 */
#include "Core/config/Version.h"
#include "engine/assets/BoundedJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace {

using nlohmann::json;

// Deeper nesting than this is no version record; refusing it before parsing keeps every later
// walk of the value (its error texts included) shallow.
constexpr int MAX_DEPTH = 64;
// A record is a few hundred bytes; anything near this is not one.
constexpr size_t MAX_FILE_BYTES = 1 << 20;
// Error texts quote at most this much of a value.
constexpr size_t MAX_QUOTE = 200;

// Being noreturn lets ReadInt32 end in a call to Fail without a return statement.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("version record: " + what); }

std::string Quote(const json& v) {
    std::string text = v.dump();
    if (text.size() > MAX_QUOTE) text = text.substr(0, MAX_QUOTE) + "...";
    return text;
}

// A missing key gives back current. The parser stores non-negative integers as unsigned, so that
// case is tested first: 2147483647 is accepted, while 2147483648 drops through to the range error.
// A literal such as 3.0 is a float and is refused as no integer.
int32_t ReadInt32(const json& object, const char* key, int32_t current) {
    auto it = object.find(key);
    if (it == object.end()) return current;
    const json& v = *it;
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return static_cast<int32_t>(v.get<uint64_t>());
    } else if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
            return static_cast<int32_t>(n);
    } else {
        Fail(std::string("\"") + key + "\" must be an integer, got " + v.type_name() + " " + Quote(v));
    }
    Fail(std::string("\"") + key + "\" is outside the 32-bit range: " + Quote(v));
}

// The index serves only the error texts; an entry without "gameName" gives a module with an empty
// name.
MoudleVersion ReadModule(const json& entry, size_t index) {
    const std::string where = "\"moudleList\"[" + std::to_string(index) + "]";
    if (!entry.is_object()) Fail(where + " must be an object, got " + entry.type_name());
    MoudleVersion module;
    if (auto it = entry.find("gameName"); it != entry.end()) {
        if (!it->is_string()) Fail(where + ".\"gameName\" must be a string, got " + it->type_name());
        module.gameName = it->get<std::string>();
    }
    return module;
}

} // namespace

// The list starts engaged but empty, which lets FromJson push modules through the optional without
// testing it.
Version::Version() : moudleList(std::vector<MoudleVersion>{}) {}

std::optional<Version> Version::FromJson(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    engine::BoundedJson::CheckDepth(text, "version record", MAX_DEPTH);
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        std::string why = e.what();
        Fail("not JSON: " + why.substr(0, MAX_QUOTE));
    }
    if (!doc.is_object()) Fail(std::string("expected a JSON object, got ") + doc.type_name());

    Version record;
    record.largeVersion = ReadInt32(doc, "largeVersion", record.largeVersion);
    record.zipVersion = ReadInt32(doc, "zipVersion", record.zipVersion);
    record.smallVersion = ReadInt32(doc, "smallVersion", record.smallVersion);
    if (auto it = doc.find("moudleList"); it != doc.end()) {
        if (it->is_null()) {
            record.moudleList.reset();
        } else if (it->is_array()) {
            for (size_t i = 0; i < it->size(); ++i) record.moudleList->push_back(ReadModule((*it)[i], i));
        } else {
            Fail(std::string("\"moudleList\" must be an array or null, got ") + it->type_name());
        }
    }
    return record;
}

std::optional<Version> Version::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("version record: cannot open \"" + path + "\"");
    std::string text;
    // One byte beyond the limit is requested, so a file of exactly 1048576 bytes passes and a
    // longer one is detected without reading the rest.
    text.resize(MAX_FILE_BYTES + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > MAX_FILE_BYTES)
        throw std::runtime_error("version record: \"" + path + "\" is larger than " + std::to_string(MAX_FILE_BYTES) +
                                 " bytes");
    // Tests bad() rather than fail(), because a file shorter than the buffer sets failbit on every
    // normal read.
    if (in.bad()) throw std::runtime_error("version record: cannot read \"" + path + "\"");
    try {
        return FromJson(text);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + " (in \"" + path + "\")");
    }
}
