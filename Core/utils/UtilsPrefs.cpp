// The preference wrappers: straight through to the engine's store, no prefix, no cache.
#include "Core/utils/Utils.h"

#include "engine/prefs/PlayerPrefs.h"

using engine::PlayerPrefs;

void Utils::SetString(const std::string& key, const std::string& value) { PlayerPrefs::SetString(key, value); }

bool Utils::HasKey(const std::string& key) { return PlayerPrefs::HasKey(key); }

// The two paths differ for a missing key: with a default the caller gets text back, while without
// one the optional from FindString is returned as it is, so the caller must check it before use.
// An empty string counts as a default.
std::optional<std::string> Utils::GetString(const std::string& key, std::optional<std::string> value) {
    if (value) return PlayerPrefs::GetString(key, *value);
    return PlayerPrefs::FindString(key);
}

void Utils::SetFloat(const std::string& key, float value) { PlayerPrefs::SetFloat(key, value); }

float Utils::GetFloat(const std::string& key, float value) { return PlayerPrefs::GetFloat(key, value); }

void Utils::SetInt(const std::string& key, int value) { PlayerPrefs::SetInt(key, value); }

int Utils::GetInt(const std::string& key, int value) { return PlayerPrefs::GetInt(key, value); }

void Utils::DeleteKey(const std::string& key) { PlayerPrefs::DeleteKey(key); }
