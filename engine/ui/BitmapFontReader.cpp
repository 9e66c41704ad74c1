/*
 * Turns the text of a bitmap-font description into a BitmapFont in one pass over its lines. Read
 * cuts out a line, LineParser splits it into a tag and key=value pairs, and the tag decides which
 * fields are filled through range-checked integer reads. The common line must come before the
 * first char line, because glyph rectangles are checked against its texture size. The first error
 * throws, so a caller gets a whole font or none.
 */
#include "engine/ui/BitmapFontReader.h"

#include <charconv>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace engine {

namespace {

// Outside text quoted in errors is cut to this many bytes.
constexpr size_t QUOTE_LIMIT = 40;

// Bytes outside printable ASCII become '?', so control characters and line breaks in the input
// cannot garble the error message.
std::string Quote(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, QUOTE_LIMIT)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (text.size() > QUOTE_LIMIT) out += "...";
    return "\"" + out + "\"";
}

// Holds the font name and line number so that errors raised while reading a line can say where
// they arose. The name is a view, so its text must outlive the parser.
struct LineParser {
    std::string_view name;
    size_t lineNumber;

    [[noreturn]] void Fail(const std::string& reason) const {
        throw BitmapFontError("bitmap font " + Quote(name) + " line " + std::to_string(lineNumber) + ": " + reason);
    }

    // Splits "tag key=value key="quoted value" ..." into the tag and its pairs.
    std::string_view Split(std::string_view line, std::map<std::string, std::string, std::less<>>& pairs) const {
        size_t i = 0;
        auto skipSpace = [&] {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        };
        skipSpace();
        size_t tagStart = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // An empty or blank line gives an empty tag and no pairs, which Read skips.
        std::string_view tag = line.substr(tagStart, i - tagStart);
        while (true) {
            skipSpace();
            if (i >= line.size()) break;
            size_t keyStart = i;
            while (i < line.size() && line[i] != '=' && line[i] != ' ' && line[i] != '\t') ++i;
            std::string_view key = line.substr(keyStart, i - keyStart);
            // Spaces around '=' are not accepted: "x = 5" stops at the space after x and fails. So
            // does a value without a key, such as "=5".
            if (i >= line.size() || line[i] != '=' || key.empty())
                Fail("expected key=value at " + Quote(line.substr(keyStart)));
            ++i;
            std::string value;
            if (i < line.size() && line[i] == '"') {
                // Quoted values may hold spaces and '=', and end at the next quote; there is no
                // escape for a quote inside one.
                size_t close = line.find('"', i + 1);
                if (close == std::string_view::npos) Fail("unterminated quoted value of " + Quote(key));
                value = std::string(line.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                size_t valueStart = i;
                while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
                value = std::string(line.substr(valueStart, i - valueStart));
            }
            // When a key is repeated on a line, the last value wins.
            pairs[std::string(key)] = std::move(value);
        }
        return tag;
    }

    // Looks up a key and returns its value if it lies within min and max, both inclusive. An
    // absent key fails when required and otherwise gives the fallback, which is not range-checked.
    int Int(const std::map<std::string, std::string, std::less<>>& pairs, std::string_view key, bool required, int min,
            int max, int fallback = 0) const {
        auto it = pairs.find(key);
        if (it == pairs.end()) {
            if (required) Fail("missing " + std::string(key));
            return fallback;
        }
        const std::string& v = it->second;
        long long value = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
        // Requiring end to reach the end of the text rejects trailing characters, as in "12px".
        // Numbers too large for long long also fail here, through ec.
        if (ec != std::errc() || end != v.data() + v.size() || v.empty())
            Fail(std::string(key) + " is not a whole number: " + Quote(v));
        // Comparing as long long before narrowing means the cast below cannot lose digits.
        if (value < min || value > max)
            Fail(std::string(key) + " " + std::to_string(value) + " outside " + std::to_string(min) + " to " +
                 std::to_string(max));
        return static_cast<int>(value);
    }
};

constexpr int MAX_METRIC = 65535;

} // namespace

BitmapFont BitmapFontReader::Read(std::string_view name, std::string_view bytes) {
    // Checked before parsing, so the work and memory spent on one description stay bounded.
    if (bytes.size() > MAX_BYTES)
        throw BitmapFontError("bitmap font " + Quote(name) + " is larger than " + std::to_string(MAX_BYTES >> 20) +
                              " MiB");
    BitmapFont font;
    font.name = std::string(name.substr(0, 256));
    bool haveCommon = false;
    std::set<int> ids;
    size_t lineNumber = 0;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        // Steps past the newline. On a last line without one, pos becomes size + 1 and the loop
        // ends.
        pos = end + 1;
        ++lineNumber;
        // Drops the carriage return of CRLF line ends, which would otherwise stick to the last
        // value and make a number fail.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        LineParser p{name, lineNumber};
        if (line.size() > MAX_LINE) p.Fail("line longer than " + std::to_string(MAX_LINE) + " bytes");
        std::map<std::string, std::string, std::less<>> kv;
        std::string_view tag = p.Split(line, kv);
        if (tag.empty()) continue;
        if (tag == "info") {
            auto face = kv.find("face");
            if (face != kv.end()) font.face = face->second.substr(0, 256);
            // Sizes are negative in some writers' output when matching the character height.
            font.size = std::abs(p.Int(kv, "size", false, -MAX_METRIC, MAX_METRIC));
        } else if (tag == "common") {
            font.lineHeight = p.Int(kv, "lineHeight", true, 0, MAX_METRIC);
            font.base = p.Int(kv, "base", true, -MAX_METRIC, MAX_METRIC);
            // A minimum of 1 refuses a texture with a zero side.
            font.textureWidth = p.Int(kv, "scaleW", true, 1, MAX_TEXTURE_SIDE);
            font.textureHeight = p.Int(kv, "scaleH", true, 1, MAX_TEXTURE_SIDE);
            (void)p.Int(kv, "pages", false, 0, static_cast<int>(MAX_PAGES), 1); // checked, not needed
            haveCommon = true;
        } else if (tag == "page") {
            // Tested before adding, so exactly MAX_PAGES pages are still accepted.
            if (font.pages.size() >= MAX_PAGES) p.Fail("more than " + std::to_string(MAX_PAGES) + " pages");
            BitmapFontPage page;
            page.id = p.Int(kv, "id", true, 0, static_cast<int>(MAX_PAGES) - 1);
            auto file = kv.find("file");
            if (file == kv.end() || file->second.empty()) p.Fail("page without a file");
            page.file = file->second.substr(0, 1024);
            font.pages.push_back(std::move(page));
        } else if (tag == "char") {
            // Without the common line the texture size would still be 0, and the bounds below
            // would be meaningless.
            if (!haveCommon) p.Fail("char before the common line");
            if (font.glyphs.size() >= MAX_GLYPHS) p.Fail("more than " + std::to_string(MAX_GLYPHS) + " chars");
            BitmapGlyph g;
            g.index = p.Int(kv, "id", true, 0, 0x10FFFF);
            g.x = p.Int(kv, "x", true, 0, font.textureWidth);
            g.y = p.Int(kv, "y", true, 0, font.textureHeight);
            // The limit is the room left to the right of x, which keeps the rectangle inside the
            // texture: with a width of 256 and x at 250, at most 6 is accepted. Height works the
            // same way below y.
            g.width = p.Int(kv, "width", true, 0, font.textureWidth - g.x);
            g.height = p.Int(kv, "height", true, 0, font.textureHeight - g.y);
            g.offsetX = p.Int(kv, "xoffset", true, -MAX_METRIC, MAX_METRIC);
            g.offsetY = p.Int(kv, "yoffset", true, -MAX_METRIC, MAX_METRIC);
            g.advance = p.Int(kv, "xadvance", true, -MAX_METRIC, MAX_METRIC);
            g.page = p.Int(kv, "page", false, 0, static_cast<int>(MAX_PAGES) - 1);
            // The insert reports false for a code already seen, so a character code has at most
            // one glyph.
            if (!ids.insert(g.index).second) p.Fail("duplicate char id " + std::to_string(g.index));
            font.glyphs.push_back(g);
        }
        // "chars", "kernings", "kerning" and unknown tags carry nothing the glyph table uses.
    }
    // Empty input also ends here, since the loop never runs.
    if (!haveCommon) throw BitmapFontError("bitmap font " + Quote(name) + " has no common line");
    return font;
}

} // namespace engine
