/*
 * Asks fontconfig for its best match and returns a file path only if that match passes a check, by
 * family name or by character coverage. Both searches take the same steps under g_Mutex: build a
 * pattern, let Match complete and resolve it, test the answer, then read its file with FileOf.
 * DefaultFontFiles combines them into a list in order of preference.
 */
#include "engine/ui/FontLocator.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>
#include <strings.h>

namespace engine {

namespace {

std::mutex g_Mutex;

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// Both substitutions must precede FcFontMatch, which expects a completed pattern. The result is a
// new pattern owned by the caller; the one passed in is changed but not freed.
Pattern Match(FcPattern* pattern) {
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    return Pattern(FcFontMatch(nullptr, pattern, &result));
}

std::optional<std::string> FileOf(FcPattern* match) {
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    // Copied because file points into the match, which is freed when the caller's Pattern goes.
    return std::string(reinterpret_cast<const char*>(file));
}

bool Initialized() {
    // The outcome is kept for the whole process, so a failed start is not retried.
    static const bool ok = FcInit() == FcTrue;
    return ok;
}

} // namespace

std::optional<std::string> FontLocator::FindFamily(const std::string& family) {
    std::lock_guard lock(g_Mutex);
    if (!Initialized()) return std::nullopt;
    Pattern pattern(FcPatternCreate());
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    Pattern match = Match(pattern.get());
    FcChar8* found = nullptr;
    // fontconfig always answers with something; only the family itself counts.
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &found) != FcResultMatch || !found ||
        ::strcasecmp(reinterpret_cast<const char*>(found), family.c_str()) != 0)
        return std::nullopt;
    return FileOf(match.get());
}

std::optional<std::string> FontLocator::FindCovering(char32_t ch, const std::string& language) {
    std::lock_guard lock(g_Mutex);
    if (!Initialized()) return std::nullopt;
    // Asked by language, then checked for the character: a pattern carrying its own character set
    // would leave that set behind in some fontconfig versions.
    Pattern pattern(FcPatternCreate());
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    if (!language.empty())
        FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
    // Only the single best match is tested, so an empty result does not prove that no installed
    // font has the character.
    Pattern match = Match(pattern.get());
    FcCharSet* covered = nullptr;
    if (!match || FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &covered) != FcResultMatch || !covered ||
        !FcCharSetHasChar(covered, ch))
        return std::nullopt;
    return FileOf(match.get());
}

// Takes no lock itself: each search locks g_Mutex, which is not recursive, so holding it here
// would deadlock.
std::vector<std::string> FontLocator::DefaultFontFiles() {
    std::vector<std::string> files;
    if (auto main = FindFamily(DEFAULT_FAMILY))
        files.push_back(*main);
    else if (auto any = FindCovering(U'A', "en"))
        files.push_back(*any);
    if (auto cjk = FindCovering(U'\u4e2d', "zh-cn"); cjk && (files.empty() || *cjk != files.front()))
        files.push_back(*cjk);
    return files;
}

} // namespace engine
