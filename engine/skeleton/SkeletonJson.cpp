/*
 * Turns JSON text into a shared, constant skeleton description, or throws SkeletonJsonError naming
 * the place that failed. Read checks size and nesting before it parses; one Reader then walks the
 * document with small helpers that check type, length and range, and copies the values out. Bones,
 * slots, events and animations are read in that order, because later sections resolve names to
 * indices in the earlier lists. ReadFile only loads the bytes, up to a limit, and hands them to
 * Read.
 */
#include "engine/skeleton/SkeletonJson.h"
#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unordered_set>

namespace engine {
namespace {

// Names in messages: enough to recognise one, never a flood.
constexpr size_t NAME_QUOTE = 64;

using Json = nlohmann::json;
using L = SkeletonJson::Limits;

// Walks the text once, outside strings, counting brackets: the parser below is then only ever
// given input whose nesting is known to be shallow.
bool NestingWithin(std::string_view text, int maxDepth) {
    // The count is exact up to the first unmatched bracket, and the parser stops there with an
    // error, so a negative depth needs no check of its own. With maxDepth 1, "[1]" passes and
    // "[[1]]" fails at its second bracket.
    int depth = 0;
    bool inString = false, escaped = false;
    for (char ch : text) {
        // Brackets inside a string are text and must not count. A backslash shields exactly one
        // following character, so an escaped quote leaves the string open, while a quote after two
        // backslashes closes it.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
            continue;
        }
        if (ch == '"')
            inString = true;
        else if (ch == '[' || ch == '{') {
            if (++depth > maxDepth) return false;
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    return true;
}

// Holds the state of one read: the source name for messages and the running key total. Helpers
// take a path such as "bones[2].parent" for the message, and either return a checked value or
// throw, so the code after a call can rely on what was checked. Use a new Reader for each
// description, or the key totals add up.
class Reader {
public:
    explicit Reader(std::string_view source) : m_Source(Log::Quote(source, 200)) {}

    // Being noreturn, it lets callers go straight on after a failed check without a return or an
    // else branch.
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw SkeletonJsonError("skeleton " + m_Source + ": " + where + ": " + what);
    }

    const Json& Array(const Json& parent, const char* key, const std::string& where, size_t max, bool required) {
        static const Json empty = Json::array();
        auto it = parent.find(key);
        if (it == parent.end()) {
            if (required) Fail(where, std::string("\"") + key + "\" is missing");
            return empty;
        }
        if (!it->is_array()) Fail(where + "." + key, "must be an array");
        // The size is checked before a caller copies a single element, so a huge list costs no
        // more than its parsing.
        if (it->size() > max) Fail(where + "." + key, "more than " + std::to_string(max) + " entries");
        return *it;
    }

    const Json& Object(const Json& value, const std::string& where) {
        if (!value.is_object()) Fail(where, "must be an object");
        return value;
    }

    // An absent optional name and one given as "" both come back empty, and callers treat them
    // alike. A required name fails in both cases. A key that is present with null is not a string
    // and fails even when optional.
    std::string Name(const Json& obj, const char* key, const std::string& where, bool required = true) {
        auto it = obj.find(key);
        if (it == obj.end()) {
            if (required) Fail(where, std::string("\"") + key + "\" is missing");
            return {};
        }
        if (!it->is_string()) Fail(where + "." + key, "must be a string");
        const auto& s = it->get_ref<const std::string&>();
        if (s.size() > L::MAX_NAME) Fail(where + "." + key, "longer than " + std::to_string(L::MAX_NAME) + " bytes");
        if (required && s.empty()) Fail(where + "." + key, "must not be empty");
        return s;
    }

    double Number(const Json& value, const std::string& where, double lo, double hi) {
        if (!value.is_number()) Fail(where, "must be a number");
        const double v = value.get<double>();
        // The finite check is needed beside the range, since comparisons with not-a-number are
        // false and would let it through. Both tests run on the double, before callers narrow it
        // to float or int.
        if (!std::isfinite(v) || v < lo || v > hi) Fail(where, "must lie in " + Text(lo) + ".." + Text(hi));
        return v;
    }

    float Field(const Json& obj, const char* key, const std::string& where, float fallback,
                double lo = -L::MAX_MAGNITUDE, double hi = L::MAX_MAGNITUDE) {
        auto it = obj.find(key);
        // The fallback covers only an absent key; a present value of the wrong type or outside the
        // range fails instead of being replaced.
        if (it == obj.end()) return fallback;
        return static_cast<float>(Number(*it, where + "." + key, lo, hi));
    }

    // A fixed-length array of numbers in lo..hi.
    template <size_t N>
    void Numbers(const Json& value, const std::string& where, size_t count, double lo, double hi,
                 std::array<float, N>& out) {
        // The length must match exactly, neither shorter nor longer. The count passed in must not
        // exceed N, because out is written without a bounds check.
        if (!value.is_array() || value.size() != count)
            Fail(where, "must be an array of " + std::to_string(count) + " numbers");
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(Number(value[i], where + "[" + std::to_string(i) + "]", lo, hi));
    }

    void CountKeys(size_t n, const std::string& where) {
        // Timeline keys and event keys add to the same total across all animations, so many lists
        // that each respect their own limit can still fail together. Callers count a list before
        // copying its keys.
        m_TotalKeys += n;
        if (m_TotalKeys > L::MAX_TOTAL_KEYS)
            Fail(where, "the description holds more than " + std::to_string(L::MAX_TOTAL_KEYS) + " keys");
    }

    static std::string Text(double v) {
        std::string s = std::to_string(v);
        // Six decimals are cut to what matters: "1.500000" becomes "1.5", and "100.000000" becomes
        // "100." and then "100". The point stops the trimming before it reaches the zeros of the
        // whole part.
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    }

    static std::string Quoted(std::string_view name) { return "\"" + Log::Quote(name, NAME_QUOTE) + "\""; }

    void Bones(const Json& root, SkeletonData& data);
    void Slots(const Json& root, SkeletonData& data);
    void Events(const Json& root, SkeletonData& data);
    void Animations(const Json& root, SkeletonData& data);

private:
    RegionAttachment Region(const Json& value, const std::string& where);
    Timeline ReadTimeline(const Json& value, const std::string& where, const SkeletonData& data);
    Curve ReadCurve(const Json& key, const std::string& where);

    std::string m_Source;
    size_t m_TotalKeys = 0;
};

// Called before the new item is appended, so the list holds only earlier ones and the item cannot
// match itself. Names must be unique because the lookups return the first match, which would leave
// a second item of that name out of reach.
template <class List>
void RefuseDuplicate(Reader& r, const List& list, const std::string& name, const std::string& where) {
    for (const auto& item : list)
        if (item.name == name) r.Fail(where, "the name " + Reader::Quoted(name) + " is used twice");
}

void Reader::Bones(const Json& root, SkeletonData& data) {
    const Json& bones = Array(root, "bones", "top level", L::MAX_BONES, true);
    if (bones.empty()) Fail("bones", "a skeleton needs at least one bone");
    for (size_t i = 0; i < bones.size(); ++i) {
        const std::string where = "bones[" + std::to_string(i) + "]";
        const Json& b = Object(bones[i], where);
        BoneData bone;
        bone.name = Name(b, "name", where);
        RefuseDuplicate(*this, data.bones, bone.name, where);
        // Absent or empty means a root, and bone.parent keeps its -1. A bone naming itself as
        // parent fails, as it joins data.bones only at the end of its turn.
        const std::string parent = Name(b, "parent", where, false);
        if (!parent.empty()) {
            // Only bones already read can be parents: the order is the proof that there is no cycle.
            bone.parent = data.FindBone(parent);
            if (bone.parent < 0)
                Fail(where + ".parent", Quoted(parent) + " is not a bone declared before " + Quoted(bone.name));
        }
        // The last two arguments are the fallback and the lower bound, so a length cannot be
        // negative. The fields below keep the symmetric default range, which allows negative
        // scales that mirror.
        bone.length = Field(b, "length", where, 0, 0);
        bone.x = Field(b, "x", where, 0);
        bone.y = Field(b, "y", where, 0);
        bone.rotation = Field(b, "rotation", where, 0);
        bone.scaleX = Field(b, "scaleX", where, 1);
        bone.scaleY = Field(b, "scaleY", where, 1);
        data.bones.push_back(std::move(bone));
    }
}

RegionAttachment Reader::Region(const Json& value, const std::string& where) {
    const Json& r = Object(value, where);
    RegionAttachment region;
    region.name = Name(r, "name", where);
    region.sprite = Name(r, "sprite", where, false);
    // A region without a sprite of its own shows the sprite that has the region's name, so sprite
    // is never empty after this.
    if (region.sprite.empty()) region.sprite = region.name;
    region.x = Field(r, "x", where, 0);
    region.y = Field(r, "y", where, 0);
    region.rotation = Field(r, "rotation", where, 0);
    region.scaleX = Field(r, "scaleX", where, 1);
    region.scaleY = Field(r, "scaleY", where, 1);
    // Zero is accepted here, also as the value of an absent key; such a region is valid data but
    // RegionQuads makes no quad for it.
    region.width = Field(r, "width", where, 0, 0);
    region.height = Field(r, "height", where, 0, 0);
    return region;
}

void Reader::Slots(const Json& root, SkeletonData& data) {
    const Json& slots = Array(root, "slots", "top level", L::MAX_SLOTS, false);
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string where = "slots[" + std::to_string(i) + "]";
        const Json& s = Object(slots[i], where);
        SlotData slot;
        slot.name = Name(s, "name", where);
        RefuseDuplicate(*this, data.slots, slot.name, where);
        const std::string bone = Name(s, "bone", where);
        // Resolving to an index here needs the bones to be complete, so Bones must run before
        // Slots.
        slot.bone = data.FindBone(bone);
        if (slot.bone < 0) Fail(where + ".bone", Quoted(bone) + " is not a bone");
        // Without the key the slot keeps SlotColor's own default. A given colour needs all four
        // components, each in 0..1.
        if (auto it = s.find("color"); it != s.end()) {
            std::array<float, 4> c{};
            Numbers(*it, where + ".color", 4, 0, 1, c);
            slot.color = {c[0], c[1], c[2], c[3]};
        }
        const Json& regions = Array(s, "regions", where, L::MAX_REGIONS_PER_SLOT, false);
        for (size_t k = 0; k < regions.size(); ++k) {
            const std::string rwhere = where + ".regions[" + std::to_string(k) + "]";
            RegionAttachment region = Region(regions[k], rwhere);
            RefuseDuplicate(*this, slot.attachments, region.name, rwhere);
            slot.attachments.push_back(std::move(region));
        }
        // Checked only after the regions are read, since it must name one of them. Left empty, the
        // slot shows nothing in the setup pose.
        slot.attachment = Name(s, "attachment", where, false);
        if (!slot.attachment.empty() && !slot.FindAttachment(slot.attachment))
            Fail(where + ".attachment", Quoted(slot.attachment) + " is not one of the slot's regions");
        data.slots.push_back(std::move(slot));
    }
}

void Reader::Events(const Json& root, SkeletonData& data) {
    const Json& events = Array(root, "events", "top level", L::MAX_EVENTS, false);
    for (size_t i = 0; i < events.size(); ++i) {
        const std::string where = "events[" + std::to_string(i) + "]";
        const Json& e = Object(events[i], where);
        EventData event;
        event.name = Name(e, "name", where);
        RefuseDuplicate(*this, data.events, event.name, where);
        if (auto it = e.find("int"); it != e.end()) {
            // The test looks at how the number was written: 3 passes, while 3.0 is read as
            // floating point and fails.
            if (!it->is_number_integer()) Fail(where + ".int", "must be an integer");
            // A double holds every 32-bit integer exactly, so the range check loses nothing and
            // the cast to int cannot overflow.
            event.intValue = static_cast<int>(Number(*it, where + ".int", -2147483648.0, 2147483647.0));
        }
        event.floatValue = Field(e, "float", where, 0);
        event.stringValue = Name(e, "string", where, false);
        data.events.push_back(std::move(event));
    }
}

Curve Reader::ReadCurve(const Json& key, const std::string& where) {
    auto it = key.find("curve");
    if (it == key.end()) return Curve::Linear();
    if (it->is_string()) {
        const auto& s = it->get_ref<const std::string&>();
        if (s == "linear") return Curve::Linear();
        if (s == "stepped") return Curve::Stepped();
        Fail(where + ".curve", Quoted(s) + " is not \"linear\", \"stepped\" or four numbers");
    }
    if (!it->is_array() || it->size() != 4) Fail(where + ".curve", "must be \"linear\", \"stepped\" or four numbers");
    const std::string cw = where + ".curve";
    // The order is x1, y1, x2, y2. Only the x values are held to 0..1; y may go beyond, so a curve
    // can overshoot. With [0, 2, 1, 2], half the time (t = 0.5) gives 0.375 * 2 + 0.375 * 2 +
    // 0.125 = 1.625 of the change.
    const float cx1 = static_cast<float>(Number((*it)[0], cw + "[0]", 0, 1));
    const float cy1 = static_cast<float>(Number((*it)[1], cw + "[1]", -100, 100));
    const float cx2 = static_cast<float>(Number((*it)[2], cw + "[2]", 0, 1));
    const float cy2 = static_cast<float>(Number((*it)[3], cw + "[3]", -100, 100));
    return Curve::Bezier(cx1, cy1, cx2, cy2);
}

Timeline Reader::ReadTimeline(const Json& value, const std::string& where, const SkeletonData& data) {
    const Json& t = Object(value, where);
    Timeline timeline;
    const std::string type = Name(t, "type", where);
    if (type == "rotate")
        timeline.type = Timeline::Type::Rotate;
    else if (type == "translate")
        timeline.type = Timeline::Type::Translate;
    else if (type == "scale")
        timeline.type = Timeline::Type::Scale;
    else if (type == "color")
        timeline.type = Timeline::Type::Color;
    else
        Fail(where + ".type", Quoted(type) + " is not rotate, translate, scale or color");

    // The target is a slot index for colour timelines and a bone index for the others, so code
    // that uses it must look at the type first.
    if (timeline.type == Timeline::Type::Color) {
        const std::string slot = Name(t, "slot", where);
        timeline.target = data.FindSlot(slot);
        if (timeline.target < 0) Fail(where + ".slot", Quoted(slot) + " is not a slot");
    } else {
        const std::string bone = Name(t, "bone", where);
        timeline.target = data.FindBone(bone);
        if (timeline.target < 0) Fail(where + ".bone", Quoted(bone) + " is not a bone");
    }

    const Json& keys = Array(t, "keys", where, L::MAX_KEYS, true);
    // Animations takes the last key of each timeline without checking, so an empty list has to be
    // refused here.
    if (keys.empty()) Fail(where + ".keys", "a timeline needs at least one key");
    CountKeys(keys.size(), where);
    // The type fixes how many numbers each key's value must hold, and Numbers refuses a key with
    // more or fewer.
    const size_t count = static_cast<size_t>(Timeline::ValueCount(timeline.type));
    const bool isColor = timeline.type == Timeline::Type::Color;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string kwhere = where + ".keys[" + std::to_string(i) + "]";
        const Json& k = Object(keys[i], kwhere);
        Keyframe key;
        auto time = k.find("time");
        // A missing time means 0, so only the first key can leave it out: a later one would not
        // come after its predecessor.
        key.time = time == k.end() ? 0.0f : static_cast<float>(Number(*time, kwhere + ".time", 0, L::MAX_TIME));
        // Equal times are refused too, which gives every segment a length above zero. The
        // comparison is between floats, so 1.0 and 1.00000001 count as equal and fail.
        if (!timeline.keys.empty() && !(key.time > timeline.keys.back().time))
            Fail(kwhere + ".time", "key times must increase");
        auto v = k.find("value");
        if (v == k.end()) Fail(kwhere, "\"value\" is missing");
        Numbers(*v, kwhere + ".value", count, isColor ? 0 : -L::MAX_MAGNITUDE, isColor ? 1 : L::MAX_MAGNITUDE,
                key.value);
        key.curve = ReadCurve(k, kwhere);
        timeline.keys.push_back(key);
    }
    return timeline;
}

void Reader::Animations(const Json& root, SkeletonData& data) {
    const Json& animations = Array(root, "animations", "top level", L::MAX_ANIMATIONS, false);
    for (size_t i = 0; i < animations.size(); ++i) {
        const std::string where = "animations[" + std::to_string(i) + "]";
        const Json& a = Object(animations[i], where);
        Animation animation;
        animation.name = Name(a, "name", where);
        RefuseDuplicate(*this, data.animations, animation.name, where);
        float lastKey = 0;
        const Json& timelines = Array(a, "timelines", where, L::MAX_TIMELINES, false);
        for (size_t k = 0; k < timelines.size(); ++k) {
            Timeline t = ReadTimeline(timelines[k], where + ".timelines[" + std::to_string(k) + "]", data);
            // Key times increase within a timeline, so its last key is its latest.
            lastKey = std::max(lastKey, t.keys.back().time);
            animation.timelines.push_back(std::move(t));
        }
        // Unlike timeline keys, event keys may come in any order and share a time; the sort below
        // puts them in order.
        const Json& events = Array(a, "events", where, L::MAX_KEYS, false);
        CountKeys(events.size(), where);
        for (size_t k = 0; k < events.size(); ++k) {
            const std::string ewhere = where + ".events[" + std::to_string(k) + "]";
            const Json& e = Object(events[k], ewhere);
            EventKey key;
            auto time = e.find("time");
            key.time = time == e.end() ? 0.0f : static_cast<float>(Number(*time, ewhere + ".time", 0, L::MAX_TIME));
            const std::string name = Name(e, "name", ewhere);
            key.event = data.FindEvent(name);
            if (key.event < 0) Fail(ewhere + ".name", Quoted(name) + " is not an event");
            lastKey = std::max(lastKey, key.time);
            animation.events.push_back(key);
        }
        // The stable sort keeps events of equal time in the order they were written. A at 0.5, B
        // at 0.2 and C at 0.5 become B, A, C.
        std::stable_sort(animation.events.begin(), animation.events.end(),
                         [](const EventKey& x, const EventKey& y) { return x.time < y.time; });
        // Without a duration the animation ends at its latest timeline or event key, or lasts 0
        // seconds if it has none. A longer duration is allowed: with the last key at 1.5, a
        // duration of 2 passes and 1 fails.
        animation.duration = Field(a, "duration", where, lastKey, 0, L::MAX_TIME);
        if (animation.duration < lastKey)
            Fail(where + ".duration", "ends before its last key at " + Text(lastKey) + " s");
        data.animations.push_back(std::move(animation));
    }
}

} // namespace

std::shared_ptr<const SkeletonData> SkeletonJson::Read(std::string_view json, std::string_view sourceName) {
    // Created before the first check so that even a refusal for size carries the source name.
    Reader reader(sourceName);
    if (json.size() > Limits::MAX_BYTES)
        reader.Fail("the description", "larger than " + std::to_string(Limits::MAX_BYTES) + " bytes");
    if (!NestingWithin(json, Limits::MAX_DEPTH))
        reader.Fail("the description", "nested deeper than " + std::to_string(Limits::MAX_DEPTH) + " levels");
    Json root;
    try {
        // The root may be any JSON value at this point; the object check after the parse makes the
        // key lookups below meaningful.
        root = Json::parse(json.begin(), json.end());
    } catch (const Json::parse_error& e) {
        // The parser's own message quotes the input; the byte offset is enough.
        reader.Fail("the description", "not valid JSON (at byte " + std::to_string(e.byte) + ")");
    } catch (const Json::exception&) {
        // A number too large for a double ("1e400") is refused while parsing, not as a syntax error.
        reader.Fail("the description", "not valid JSON (a number out of range)");
    }
    reader.Object(root, "top level");
    auto data = std::make_shared<SkeletonData>();
    data->name = Log::Quote(sourceName, 200);
    data->atlas = reader.Name(root, "atlas", "top level", false);
    // Keep this order: slots and timelines look up bones, colour timelines look up slots, and
    // event keys look up events. A failure throws out of here and drops the half-filled data, so a
    // caller gets a complete description or none.
    reader.Bones(root, *data);
    reader.Slots(root, *data);
    reader.Events(root, *data);
    reader.Animations(root, *data);
    return data;
}

std::shared_ptr<const SkeletonData> SkeletonJson::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SkeletonJsonError("skeleton " + Log::Quote(path, 200) + ": cannot be opened");
    // The size on disk only sizes the buffer; reading at most one byte past the limit tells an
    // oversized (or growing) file apart without reading it all.
    std::error_code ec;
    const auto onDisk = std::filesystem::file_size(path, ec);
    // The limit is applied before the 1 is added, so the buffer never exceeds the limit by more
    // than that byte. A file over the limit fills it, and the size check in Read refuses it.
    const size_t want =
        ec ? Limits::MAX_BYTES + 1 : static_cast<size_t>(std::min<uintmax_t>(onDisk, Limits::MAX_BYTES) + 1);
    std::string bytes(want, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A read that hits the end of the file also sets the fail flag, which is normal here: a
    // 10-byte file is asked for 11 bytes and delivers 10. Only bad() marks a real read error.
    if (in.bad()) throw SkeletonJsonError("skeleton " + Log::Quote(path, 200) + ": cannot be read");
    // Cut to what arrived, or the zero bytes left in the buffer would reach the parser as part of
    // the text.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return Read(bytes, path);
}

} // namespace engine
