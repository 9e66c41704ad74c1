// The utility hub's preference wrappers as an interpreted game-logic module sees them, on "Utils":
// SetString, HasKey, GetString, SetFloat, GetFloat, SetInt, GetInt and DeleteKey, straight through
// to the store the native form uses, so either form reads what the other wrote. What a script adds
// is bounded (key and value sizes, keys and bytes in the store), and the launcher's record of the
// newest signed content is not a script's to change.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

class UtilsPrefsLuaBindings {
public:
    static constexpr size_t MAX_KEY_BYTES = 1024;
    static constexpr size_t MAX_VALUE_BYTES = 256u << 10;
    // What the store may hold when a script adds to it: beyond this a new key is refused, so a
    // script cannot fill the disk through its settings.
    static constexpr size_t MAX_STORE_KEYS = 10'000;
    static constexpr uint64_t MAX_STORE_BYTES = 16ull << 20;
    // The anti-rollback serial of the signed content (the update flow's): read-only to scripts.
    static constexpr const char* PROTECTED_KEY = "ContentManifestSerial";

    static void Register();
};
