/*
 * Turns the JSON text of a bundle index into checked entries and back again. Parse streams the
 * text through IndexReader, which sorts values into raw assets by key and depth; ReadEntry then
 * makes an entry of each raw asset, checking what its type needs. Rules that span several assets,
 * such as duplicates and the textures sprites name, are left to Parse. Faults found on the way are
 * thrown as BundleError, so a caller gets a whole index or none.
 */
#include "engine/assets/BundleIndex.h"

#include "engine/assets/BoundedJson.h"

#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

namespace engine {

using nlohmann::json;

namespace {

[[noreturn]] void Fail(const std::string& source, const std::string& what) {
    throw BundleError(source + ": bad bundle index (" + what + ")");
}

// What one asset object of the index holds, as read; checked into an entry afterwards.
enum Key : uint8_t {
    K_OTHER,
    K_FORMAT,
    K_BUNDLE,
    K_ASSETS,
    K_NAME,
    K_TYPE,
    K_ENTRY,
    K_SIZE,
    K_TEXTURE,
    K_RECT,
    K_PIVOT,
    K_BORDER,
    K_PPU,
    K_ENCODING,
    K_PAGES,
    K_FILE,
    K_COUNT
};

// A key's place is not judged here: "texture" gives K_TEXTURE both in a sprite and in a font page,
// and the reader tells the two apart by depth.
Key KeyOf(std::string_view k) {
    static const std::pair<std::string_view, Key> KEYS[] = {
        {"format", K_FORMAT},     {"bundle", K_BUNDLE}, {"assets", K_ASSETS}, {"name", K_NAME},
        {"type", K_TYPE},         {"entry", K_ENTRY},   {"size", K_SIZE},     {"texture", K_TEXTURE},
        {"rect", K_RECT},         {"pivot", K_PIVOT},   {"border", K_BORDER}, {"pixelsPerUnit", K_PPU},
        {"encoding", K_ENCODING}, {"pages", K_PAGES},   {"file", K_FILE}};
    for (auto& [name, key] : KEYS)
        if (k == name) return key;
    return K_OTHER;
}

// Slots of the few keys an asset has, so that a read asset stays small.
int StringSlot(Key k) {
    // -1 marks a key without a string slot. The reader tests for it before indexing, but Str does
    // not. K_FILE has no slot because a page's strings are gathered in m_PageFile and
    // m_PageTexture.
    switch (k) {
    case K_NAME: return 0;
    case K_TYPE: return 1;
    case K_ENTRY: return 2;
    case K_TEXTURE: return 3;
    case K_ENCODING: return 4;
    default: return -1;
    }
}
int NumberSlot(Key k) {
    // K_PAGES has a slot only so that start_array can mark it like the number lists; its count
    // stays 0, as the pages themselves go to RawAsset::pages.
    switch (k) {
    case K_RECT: return 0;
    case K_PIVOT: return 1;
    case K_BORDER: return 2;
    case K_SIZE: return 3;
    case K_PPU: return 4;
    case K_PAGES: return 5;
    default: return -1;
    }
}

// The arrays are indexed by StringSlot and NumberSlot, so a new slot there needs a larger array
// here. The flags tell an absent key from an empty string or a zero.
struct RawAsset {
    std::string strings[5];
    bool hasString[5] = {};
    double numbers[6][4] = {};
    uint8_t counts[6] = {};
    bool hasNumber[6] = {};
    bool sizeNotCount = false;
    std::vector<std::pair<std::string, std::string>> pages;
};

// Reads the index in one pass with the SAX interface: no document tree is built, which keeps
// opening a bundle of thousands of assets fast. Nesting is bounded; unknown keys are skipped.
// Levels: 1 the index object, 2 the assets list, 3 an asset, 4 its number lists or pages,
// 5 a page.
class IndexReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit IndexReader(const std::string& source) : m_Source(source) {}

    bool null() override { return Other("null"); }
    bool boolean(bool) override { return Other("a boolean"); }
    // The second argument says whether the value can be a count of bytes. Integers too large for
    // 64 bits arrive as floats, so they are no counts either.
    bool number_integer(number_integer_t v) override { return Number(static_cast<double>(v), v >= 0); }
    bool number_unsigned(number_unsigned_t v) override { return Number(static_cast<double>(v), true); }
    bool number_float(number_float_t v, const string_t&) override { return Number(v, false); }
    bool binary(binary_t&) override { return Other("binary"); }
    bool string(string_t& v) override {
        if (m_Skip) return true;
        size_t d = m_Depth;
        Key k = m_Keys[d];
        if (d == 1 && k == K_BUNDLE) {
            m_Bundle = std::move(v);
            m_HasBundle = true;
        } else if (d == 3 && StringSlot(k) >= 0) {
            // A repeated key overwrites the earlier value, so the last "name" of an asset wins.
            assets.back().strings[StringSlot(k)] = std::move(v);
            assets.back().hasString[StringSlot(k)] = true;
        } else if (d == 5 && (k == K_FILE || k == K_TEXTURE)) {
            (k == K_FILE ? m_PageFile : m_PageTexture) = std::move(v);
        } else {
            return Other("a string");
        }
        return true;
    }
    bool start_object(std::size_t) override {
        // Enter runs inside skipped values too; otherwise Leave would get out of step and the
        // nesting bound would not cover them.
        Enter('{');
        if (m_Skip) return true;
        if (m_Depth == 1) return true;
        // start_array skips or refuses the other lists at depth 2, so an unskipped list there is
        // "assets". Everything read deeper can therefore rely on assets.back().
        if (m_Depth == 3 && m_Lists[2]) {
            if (assets.size() >= BundleIndex::MAX_ASSETS) Fail(m_Source, "too many assets");
            assets.emplace_back();
        } else if (m_Depth == 5 && m_Keys[3] == K_PAGES) {
            // Without clearing, a page lacking "file" or "texture" could take over a leftover from
            // the page before.
            m_PageFile.clear();
            m_PageTexture.clear();
        } else {
            m_Skip = m_Depth;
        }
        return true;
    }
    bool end_object() override {
        // Has to come before Leave, which lowers m_Depth. Only a font page reaches depth 5
        // unskipped.
        if (!m_Skip && m_Depth == 5) {
            if (m_PageFile.empty() || m_PageTexture.empty())
                Fail(m_Source, "a font page needs \"file\" and \"texture\"");
            if (assets.back().pages.size() >= 1024) Fail(m_Source, "too many font pages");
            assets.back().pages.emplace_back(std::move(m_PageFile), std::move(m_PageTexture));
        }
        Leave();
        return true;
    }
    bool start_array(std::size_t) override {
        Enter('[');
        if (m_Skip) return true;
        Key parent = m_Keys[m_Depth - 1];
        if (m_Depth == 2 && parent == K_ASSETS)
            m_HasAssets = true;
        else if (m_Depth == 4 && (parent == K_RECT || parent == K_PIVOT || parent == K_BORDER || parent == K_PAGES)) {
            // A repeated list starts over: after "rect": [1, 2], a second "rect" fills from
            // position 0 again.
            assets.back().hasNumber[NumberSlot(parent)] = true;
            assets.back().counts[NumberSlot(parent)] = 0;
        } else if (m_Depth == 2 && parent == K_FORMAT)
            Fail(m_Source, "unsupported format");
        else
            m_Skip = m_Depth;
        return true;
    }
    bool end_array() override {
        Leave();
        return true;
    }
    bool key(string_t& k) override {
        // Keys are stored while skipping too. This is harmless, since it changes only levels at or
        // inside the skipped value and never its parent's key.
        m_Keys[m_Depth] = KeyOf(k);
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        // Throwing here, and in the other handlers, is why Parse need not look at the result of
        // sax_parse.
        throw BundleError(m_Source + ": not valid JSON at byte " + std::to_string(position) + " (" +
                          std::string(e.what()).substr(0, 120) + ")");
    }

    std::vector<RawAsset> assets;
    double m_Format = 0;
    bool m_HasFormat = false, m_HasBundle = false, m_HasAssets = false;
    std::string m_Bundle;

private:
    static constexpr size_t MAX_DEPTH = 8;
    void Enter(char kind) {
        // Also keeps m_Depth within m_Keys and m_Lists, which are indexed by it.
        if (m_Depth + 1 >= MAX_DEPTH) throw BundleError(m_Source + ": JSON nested deeper than 8 levels");
        if (m_Depth == 0 && kind != '{') Fail(m_Source, "not a JSON object");
        // An object under "assets" would otherwise be skipped like an unknown value.
        if (m_Depth == 1 && m_Keys[1] == K_ASSETS && kind != '[') Fail(m_Source, "no \"assets\" list");
        ++m_Depth;
        // Clears the key left by an earlier sibling at this depth. List elements have no key, so
        // K_OTHER stays for the whole list.
        m_Keys[m_Depth] = K_OTHER;
        m_Lists[m_Depth] = kind == '[';
    }
    void Leave() {
        // Only the close of the value that began the skip ends it: with m_Skip at 2, leaving depth
        // 3 keeps skipping and leaving depth 2 stops it.
        if (m_Skip == m_Depth) m_Skip = 0;
        --m_Depth;
    }
    bool Number(double v, bool count) {
        if (m_Skip) return true;
        size_t d = m_Depth;
        if (d == 1 && m_Keys[1] == K_FORMAT) {
            m_Format = v;
            m_HasFormat = true;
        } else if (d == 3 && (m_Keys[3] == K_SIZE || m_Keys[3] == K_PPU)) {
            RawAsset& a = assets.back();
            int slot = NumberSlot(m_Keys[3]);
            a.numbers[slot][0] = v;
            a.counts[slot] = 1;
            a.hasNumber[slot] = true;
            // Only noted here and refused in ReadEntry, where the asset can be named. 12 passes,
            // while -1 and 12.0 set the flag.
            if (m_Keys[3] == K_SIZE && !count) a.sizeNotCount = true;
        } else if (d == 4 && m_Keys[3] != K_PAGES && NumberSlot(m_Keys[3]) >= 0) {
            RawAsset& a = assets.back();
            int slot = NumberSlot(m_Keys[3]);
            // Tested before the write because a row holds four values. A fifth fails here; too few
            // are found later by Nums.
            if (a.counts[slot] >= 4) Fail(m_Source, "a list of numbers is too long");
            a.numbers[slot][a.counts[slot]++] = v;
        } else {
            return Other("a number");
        }
        return true;
    }
    bool Other(const char* what) {
        // Values under unknown keys are skipped; in known places they must have the right kind.
        if (m_Skip) return true;
        Key k = m_Keys[m_Depth];
        // List elements carry K_OTHER as well, so m_Lists separates the cases: null under an
        // unknown key is ignored, null inside "rect" fails.
        if (k == K_OTHER && !m_Lists[m_Depth]) return true;
        if (m_Depth == 3 && (k == K_SIZE || k == K_PPU)) Fail(m_Source, "\"size\" and \"pixelsPerUnit\" are numbers");
        Fail(m_Source, std::string("unexpected ") + what);
    }

    // A reference, so the source string has to outlive the reader.
    const std::string& m_Source;
    size_t m_Depth = 0;
    size_t m_Skip = 0; // the depth of the value being skipped, 0 when none
    // Outer levels keep their key while inner values are read, which is how a number at depth 4
    // still finds K_RECT in m_Keys[3].
    Key m_Keys[MAX_DEPTH + 1] = {};
    bool m_Lists[MAX_DEPTH + 1] = {};
    std::string m_PageFile, m_PageTexture;
};

// Null when the asset lacks the key. The key must have a string slot, and the pointer is good only
// as long as the raw asset.
const std::string* Str(const RawAsset& a, Key key) {
    int slot = StringSlot(key);
    return a.hasString[slot] ? &a.strings[slot] : nullptr;
}
bool Has(const RawAsset& a, Key key) { return a.hasNumber[NumberSlot(key)]; }

// Returns exactly n floats or fails. An empty list counts as present, so "rect": [] is reported as
// a wrong count, not as missing. A lone number such as "pixelsPerUnit" was stored with count 1 and
// is read with n = 1.
std::vector<float> Nums(const RawAsset& a, Key key, const char* name, size_t n, const std::string& source,
                        const std::string& where) {
    int slot = NumberSlot(key);
    if (!a.hasNumber[slot]) Fail(source, where + " has no \"" + name + "\"");
    if (a.counts[slot] != n) Fail(source, where + ": \"" + name + "\" must be " + std::to_string(n) + " numbers");
    std::vector<float> out;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(a.numbers[slot][i])) Fail(source, where + ": \"" + name + "\" must be finite");
        out.push_back(static_cast<float>(a.numbers[slot][i]));
    }
    return out;
}

// Optional keys that are absent leave the defaults of BundleIndexEntry, such as the pivot (0.5,
// 0.5). The index i only serves to name the asset in errors.
BundleIndexEntry ReadEntry(const RawAsset& a, size_t i, const std::string& source) {
    std::string where = "asset " + std::to_string(i);
    BundleIndexEntry e;
    const std::string* name = Str(a, K_NAME);
    if (!name || name->empty() || name->size() > BundleIndex::MAX_NAME)
        Fail(source, where + ": no name, or an empty or too long one");
    e.name = *name;
    const std::string* typeName = Str(a, K_TYPE);
    auto type = typeName ? ParseAssetType(*typeName) : std::nullopt;
    if (!type) Fail(source, where + " " + BoundedJson::Quote(e.name) + ": unknown type");
    e.type = *type;
    if (e.type == AssetType::Sprite) {
        where += " " + BoundedJson::Quote(e.name);
        const std::string* texture = Str(a, K_TEXTURE);
        if (!texture) Fail(source, where + " has no \"texture\"");
        // Whether this texture exists is settled in Parse, once the names of all textures are
        // known.
        e.texture = *texture;
        auto r = Nums(a, K_RECT, "rect", 4, source, where);
        if (r[2] < 0 || r[3] < 0) Fail(source, where + ": negative sprite size");
        e.rect = Rect(r[0], r[1], r[2], r[3]);
        if (Has(a, K_PIVOT)) {
            auto p = Nums(a, K_PIVOT, "pivot", 2, source, where);
            e.pivot = {p[0], p[1]};
        }
        if (Has(a, K_BORDER)) {
            auto b = Nums(a, K_BORDER, "border", 4, source, where);
            e.border = {b[0], b[1], b[2], b[3]};
        }
        if (Has(a, K_PPU)) {
            auto p = Nums(a, K_PPU, "pixelsPerUnit", 1, source, where);
            // Tested after narrowing to float: 1e-60 is finite as a double but becomes 0 here and
            // is refused.
            if (!(p[0] > 0)) Fail(source, where + ": \"pixelsPerUnit\" must be a positive number");
            e.pixelsPerUnit = p[0];
        }
    } else {
        const std::string* entry = Str(a, K_ENTRY);
        // ENTRY is the index itself, so no asset may claim it as its data.
        if (!entry || entry->empty() || *entry == BundleIndex::ENTRY || entry->size() > 1024)
            Fail(source, where + " " + BoundedJson::Quote(e.name) + ": no entry, or a bad entry name");
        e.entry = *entry;
    }
    if (Has(a, K_SIZE)) {
        // The upper bound keeps the conversion from double within the range of uint64_t.
        if (a.sizeNotCount || a.numbers[NumberSlot(K_SIZE)][0] > 1e18)
            Fail(source, where + ": \"size\" must be a count of bytes");
        e.size = static_cast<uint64_t>(a.numbers[NumberSlot(K_SIZE)][0]);
    }
    if (const std::string* enc = Str(a, K_ENCODING))
        e.encoding = *enc;
    else if (e.type == AssetType::AudioClip || e.type == AssetType::Font)
        Fail(source, where + " has no \"encoding\"");
    for (auto& [file, texture] : a.pages) e.pages.push_back({file, texture});
    return e;
}

} // namespace

BundleIndex BundleIndex::Parse(std::string_view text, const std::string& source) {
    if (text.size() > MAX_BYTES) Fail(source, "larger than " + std::to_string(MAX_BYTES) + " bytes");
    IndexReader reader(source);
    // A guess of 48 bytes per asset to save regrowth: 4800 bytes of text reserve 100. The vector
    // still grows if there are more.
    reader.assets.reserve(std::min<size_t>(text.size() / 48, MAX_ASSETS));
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    // A text that is a lone number or string passes the reader without setting anything and is
    // refused here.
    if (!reader.m_HasFormat || reader.m_Format != 1) Fail(source, "unsupported format");
    if (!reader.m_HasBundle) Fail(source, "the index has no \"bundle\"");
    if (!reader.m_HasAssets) Fail(source, "no \"assets\" list");
    BundleIndex index;
    index.bundle = reader.m_Bundle;
    std::unordered_set<std::string> seen, textures;
    seen.reserve(reader.assets.size());
    for (size_t i = 0; i < reader.assets.size(); ++i) {
        BundleIndexEntry e = ReadEntry(reader.assets[i], i, source);
        // The zero byte keeps name and type apart in the joined key. A texture and a sprite may
        // share a name; two textures may not.
        if (!seen.insert(e.name + '\0' + AssetTypeName(e.type)).second)
            Fail(source,
                 "the " + std::string(AssetTypeName(e.type)) + " " + BoundedJson::Quote(e.name) + " is listed twice");
        if (e.type == AssetType::Texture) textures.insert(e.name);
        index.assets.push_back(std::move(e));
    }
    // A second pass, since a sprite may be listed before its texture. An empty texture name fails
    // as well, because asset names are never empty.
    for (const BundleIndexEntry& e : index.assets)
        if (e.type == AssetType::Sprite && !textures.count(e.texture))
            Fail(source, "sprite " + BoundedJson::Quote(e.name) + " names a texture the bundle lacks");
    return index;
}

// Linear search. The pointer goes into assets, so changing that vector can invalidate it.
const BundleIndexEntry* BundleIndex::Find(std::string_view name, AssetType type) const {
    for (const BundleIndexEntry& e : assets)
        if (e.type == type && e.name == name) return &e;
    return nullptr;
}

// Writes the fields as they are, without the checks of Parse. json objects keep their keys sorted,
// so equal indexes give equal text whatever order the keys are set in here.
std::string BundleIndex::Serialize() const {
    json list = json::array();
    for (const BundleIndexEntry& e : assets) {
        json a{{"name", e.name}, {"type", AssetTypeName(e.type)}};
        if (e.type == AssetType::Sprite) {
            a["texture"] = e.texture;
            a["rect"] = {e.rect.x, e.rect.y, e.rect.width, e.rect.height};
            a["pivot"] = {e.pivot.x, e.pivot.y};
            a["border"] = {e.border.x, e.border.y, e.border.z, e.border.w};
            a["pixelsPerUnit"] = e.pixelsPerUnit;
        } else {
            a["entry"] = e.entry;
            a["size"] = e.size;
        }
        if (!e.encoding.empty()) a["encoding"] = e.encoding;
        if (!e.pages.empty()) {
            json pages = json::array();
            // The braces form a list of key and value pairs, which json turns into one object per
            // page.
            for (auto& p : e.pages) pages.push_back({{"file", p.file}, {"texture", p.texture}});
            a["pages"] = pages;
        }
        list.push_back(std::move(a));
    }
    return json{{"format", 1}, {"bundle", bundle}, {"assets", list}}.dump();
}

} // namespace engine
