/*
 * Reaches the render part through one cached pointer shared by both callers: a screenshot may load
 * the library, while a request for figures only picks up one that is already loaded.
 */
#include "engine/display/PlatformRender.h"

#include "engine/display/PartLibrary.h"

#include <stdexcept>

namespace engine {

RenderPart* PlatformRender::Part(bool load, std::string& why) {
    static RenderPart* part = nullptr;
    // Keeps the reason of a failed load, so later loading requests get the same answer without
    // trying again.
    static std::string failure;
    if (part) return part;
    if (!load) {
        // This path neither reads nor sets failure, and leaves why untouched.
        if (void* entry = PartLibrary::LoadedEntry(RenderPart::FILE, RenderPart::ENTRY))
            part = reinterpret_cast<RenderPart::Entry>(entry)();
        return part;
    }
    if (!failure.empty()) {
        why = failure;
        return nullptr;
    }
    if (void* entry = PartLibrary::Load(RenderPart::FILE, RenderPart::ENTRY, failure))
        part = reinterpret_cast<RenderPart::Entry>(entry)();
    why = failure;
    return part;
}

void PlatformRender::SaveScreenshot(Engine& engine, const std::string& path) {
    std::string why;
    RenderPart* part = Part(true, why);
    if (!part) throw std::runtime_error("no renderer: " + why);
    part->SaveScreenshot(engine, path);
}

std::optional<DrawFigures> PlatformRender::Figures(Engine& engine) {
    std::string why;
    RenderPart* part = Part(false, why);
    if (!part) return std::nullopt;
    return part->Figures(engine);
}

} // namespace engine
