/*
 * Tells by platform how the packaged version record is reached, and parses its text so that a
 * failure of either kind surfaces as a runtime_error naming the path.
 */
#include "Main/update/PackagedRecord.h"

#include "engine/device/Application.h"

#include <optional>
#include <stdexcept>

bool PackagedRecord::FetchedByWeb() {
    auto platform = engine::Application::Platform();
    return platform == engine::RuntimePlatform::Android || platform == engine::RuntimePlatform::WebGLPlayer;
}

Version PackagedRecord::Parse(const std::string& path, std::string_view text) {
    std::optional<Version> record;
    try {
        record = Version::FromJson(text);
    } catch (const std::exception& e) {
        throw std::runtime_error("packaged version record \"" + path + "\" cannot be read: " + e.what());
    }
    // Parsing can end without an exception and still give no record.
    if (!record) throw std::runtime_error("packaged version record \"" + path + "\" is empty");
    return *record;
}
