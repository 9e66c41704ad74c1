#include "Main/update/ContentMirrors.h"

#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"

#include "engine/core/ProcessState.h"

namespace {

std::string WithoutTrailingSlash(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

} // namespace

ContentMirrors& ContentMirrors::Current() { return engine::ProcessState::Slot<ContentMirrors>(); }

size_t ContentMirrors::Count() const {
    const size_t n = UpdateSettings::Current().Mirrors.size();
    return n == 0 ? 1 : std::min(n, UpdateSettings::MAX_MIRRORS);
}

std::string ContentMirrors::Base(size_t mirror) const {
    if (mirror == 0 || mirror >= Count()) return GameConfig::ServerBaseUrl();
    return WithoutTrailingSlash(UpdateSettings::Current().Mirrors[mirror]);
}

std::string ContentMirrors::OnMirror(const std::string& url, size_t mirror) const {
    if (mirror == 0 || mirror >= Count()) return url;
    const std::string first = GameConfig::ServerBaseUrl();
    // Only what was made under the content server's base moves; any other address stays.
    if (url.compare(0, first.size(), first) != 0 || (url.size() > first.size() && url[first.size()] != '/')) return url;
    return Base(mirror) + url.substr(first.size());
}

std::string ContentMirrors::Name(size_t mirror) const {
    return "mirror " + std::to_string(mirror + 1) + " of " + std::to_string(Count()) + " (" + Base(mirror) + ")";
}
