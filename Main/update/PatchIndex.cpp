/*
 * Reads, checks, searches and writes the text index that tells which files can come as a patch or
 * in compressed form. Parse and Add both pass an entry through Problem before storing it, so the
 * stored entries obey the same rules whichever way they came. Entries are grouped by the file's
 * digest, and Find compares the remaining key: kind, file size and base. Parsing is all or
 * nothing: the first bad line throws and no index results.
 */
#include "Main/update/PatchIndex.h"

#include "Main/update/ContentPath.h"

#include "engine/core/Log.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace {

// In order: kind, the file's digest, the file's size, the base's digest or "-", the path, the
// frame's size and the frame's digest.
constexpr size_t FIELDS = 7;
constexpr size_t MAX_PATH = 4096;

// Upper-case digits are refused, so one digest has one spelling and plain string comparison is
// enough everywhere else.
bool IsDigest(std::string_view s) {
    if (s.size() != 32) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Plain decimal digits only: no sign, no spaces, no leading zeros but "0" itself.
bool ReadSize(std::string_view s, int64_t& out) {
    // Fifteen digits stay far below the 64-bit limit, so the sum below cannot overflow. On failure
    // out is left untouched.
    if (s.empty() || s.size() > 15 || (s.size() > 1 && s[0] == '0')) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    // Stops at eight pieces, one more than a valid line has: enough for the caller to see that
    // there are too many without splitting a long line to its end. Empty fields are kept, so
    // "a||b" gives three.
    while (fields.size() <= FIELDS) {
        size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return fields;
}

const char* KindName(PatchIndex::Kind kind) { return kind == PatchIndex::Kind::Patch ? "patch" : "whole"; }

} // namespace

std::string PatchIndex::PatchPath(const std::string& target, const std::string& base) {
    return std::string(FOLDER) + target + "." + base + ".patch";
}

std::string PatchIndex::WholePath(const std::string& target) { return std::string(FOLDER) + target + ".zst"; }

// Returns the first rule the entry breaks, or an empty string when it may be added. It changes
// nothing itself and compares against the entries already stored, so it must run before each
// insertion.
std::string PatchIndex::Problem(const Entry& e) const {
    if (!IsDigest(e.target)) return "the file's digest is not 32 lower-case hex digits";
    if (!IsDigest(e.md5)) return "the digest of its own bytes is not 32 lower-case hex digits";
    if (e.kind == Kind::Patch && (!IsDigest(e.base) || e.base == e.target))
        return "the base digest is not 32 lower-case hex digits of another version";
    if (e.kind == Kind::Whole && !e.base.empty()) return "a whole form names a base";
    if (e.targetSize < 0 || e.targetSize > MAX_SIZE) return "the file's size is out of range";
    // A frame larger than its file would save nothing. An empty file can have no entry: its frame
    // would need at least 1 byte and at most 0.
    if (e.size < 1 || e.size > e.targetSize) return "its size is not between 1 and the file's size";
    if (e.path.size() > MAX_PATH || e.path.rfind(FOLDER, 0) != 0) return "its path is not below patches/";
    std::string why;
    auto normal = ContentPath::Normalise(e.path, why);
    // The path must already be what normalising makes of it; it is refused, not corrected, so that
    // one file has one path.
    if (!normal || *normal != e.path)
        return "its path cannot be used (" + (normal ? "not in its plain form" : why) + ")";
    if (Find(e.kind, e.target, e.targetSize, e.base)) return "it repeats an earlier entry";
    auto it = m_ByTarget.find(e.target);
    // The extra one leaves room for a whole form beside MAX_BASES patches.
    if (it != m_ByTarget.end() && it->second.size() >= MAX_BASES + 1)
        return "more than " + std::to_string(MAX_BASES) + " entries name this file";
    if (m_Count >= MAX_ENTRIES) return "more than " + std::to_string(MAX_ENTRIES) + " entries";
    return {};
}

// Throws std::invalid_argument and leaves the index as it was when the entry breaks a rule.
void PatchIndex::Add(Entry entry) {
    if (std::string why = Problem(entry); !why.empty()) throw std::invalid_argument("patch index entry: " + why);
    m_ByTarget[entry.target].push_back(std::move(entry));
    ++m_Count;
}

PatchIndex PatchIndex::Parse(std::string_view text) {
    auto fail = [](size_t line, const std::string& why, std::string_view quoted = {}) {
        std::string where = std::string(FILE_NAME) + (line ? " line " + std::to_string(line) : std::string());
        throw std::runtime_error(where + ": " + why +
                                 (quoted.empty() ? "" : " (\"" + engine::Log::Quote(quoted.substr(0, 200)) + "\")"));
    };
    if (text.size() > MAX_BYTES) fail(0, "larger than " + std::to_string(MAX_BYTES) + " bytes");
    // The closing line break exposes most texts cut short, and it guarantees that the search for
    // '\n' in the loop finds one.
    if (text.empty() || text.back() != '\n') fail(0, "does not end with a line break");
    PatchIndex index;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (number == 1) {
            if (line != HEADER) fail(number, std::string("the first line is not \"") + HEADER + "\"", line);
            continue;
        }
        std::vector<std::string_view> f = Split(line);
        if (f.size() != FIELDS) fail(number, "not " + std::to_string(FIELDS) + " fields", line);
        Entry e;
        if (f[0] == "patch")
            e.kind = Kind::Patch;
        else if (f[0] == "whole")
            e.kind = Kind::Whole;
        else
            fail(number, "unknown kind", line);
        e.target = std::string(f[1]);
        if (!ReadSize(f[2], e.targetSize)) fail(number, "the file's size is not a decimal number", line);
        if (e.kind == Kind::Patch)
            e.base = std::string(f[3]);
        else if (f[3] != "-")
            fail(number, "a whole form names a base", line);
        e.path = std::string(f[4]);
        if (!ReadSize(f[5], e.size)) fail(number, "the size is not a decimal number", line);
        e.md5 = std::string(f[6]);
        // Checked against the index built so far, so a repeat of an earlier line is caught. A
        // patch line with "-" as its base also fails here, as that is no digest.
        if (std::string why = index.Problem(e); !why.empty()) fail(number, why, line);
        index.m_ByTarget[e.target].push_back(std::move(e));
        ++index.m_Count;
    }
    return index;
}

std::string PatchIndex::ToText() const {
    std::vector<const Entry*> all;
    for (const auto& [target, entries] : m_ByTarget)
        for (const Entry& e : entries) all.push_back(&e);
    // Sorted by the same four fields that Find treats as the key, so no two entries tie and the
    // same entries give the same text in whatever order they were added.
    std::sort(all.begin(), all.end(), [](const Entry* a, const Entry* b) {
        return std::tie(a->target, a->targetSize, a->kind, a->base) <
               std::tie(b->target, b->targetSize, b->kind, b->base);
    });
    std::string text = std::string(HEADER) + "\n";
    for (const Entry* e : all)
        text += std::string(KindName(e->kind)) + "|" + e->target + "|" + std::to_string(e->targetSize) + "|" +
                (e->kind == Kind::Patch ? e->base : std::string("-")) + "|" + e->path + "|" + std::to_string(e->size) +
                "|" + e->md5 + "\n";
    return text;
}

// The result points into the index, so it must not be used after the index is gone or has been
// added to.
const PatchIndex::Entry* PatchIndex::Find(Kind kind, const std::string& target, int64_t targetSize,
                                          const std::string& base) const {
    auto it = m_ByTarget.find(target);
    if (it == m_ByTarget.end()) return nullptr;
    for (const Entry& e : it->second)
        if (e.kind == kind && e.targetSize == targetSize && e.base == base) return &e;
    return nullptr;
}

const PatchIndex::Entry* PatchIndex::FindPatch(const std::string& target, int64_t targetSize,
                                               const std::string& base) const {
    // An empty base means there is no local version to patch from.
    return base.empty() ? nullptr : Find(Kind::Patch, target, targetSize, base);
}

const PatchIndex::Entry* PatchIndex::FindWhole(const std::string& target, int64_t targetSize) const {
    // The empty base matches because Problem lets no whole form carry one.
    return Find(Kind::Whole, target, targetSize, {});
}
