// The preference store's file lies in the persistent data folder, which anything may have
// written: a damaged or foreign SQLite file must open as a store, or fail with PlayerPrefsError,
// and reads of any type from it must not crash.
#include "FuzzSupport.h"

#include "engine/prefs/PlayerPrefs.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::QuietBoundedLogs();
    const auto scratch = fuzzsupport::FreshScratch("prefs");
    const std::string path = (scratch / "prefs.sqlite3").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        engine::PlayerPrefs::Open(path);
        for (const char* key : {"ZipVersion", "ContentManifestSerial", "My_PromotId", "poker"}) {
            (void)engine::PlayerPrefs::HasKey(key);
            (void)engine::PlayerPrefs::GetInt(key, -1);
            (void)engine::PlayerPrefs::GetFloat(key, -1.0f);
            (void)engine::PlayerPrefs::GetString(key, "");
        }
        engine::PlayerPrefs::SetInt("ZipVersion", 3);
    } catch (const engine::PlayerPrefsError&) {
    }
    engine::PlayerPrefs::Close();
    return 0;
}
