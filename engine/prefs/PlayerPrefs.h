// The preference store: strings, 32-bit integers and 32-bit floats under string keys, kept in one
// SQLite file. Every set is on disk when it returns and is seen at once by every later get.
// Thread rule: meant for the main thread, but every call takes one lock, so two threads are safe.
// A forked child must Open its own store; it must never use a connection it inherited.
// Lifetime: one store per process, opened on first use (or by Open) and kept until Close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace engine {

// Raised when the store file cannot be opened, is not a valid store, or a read or write fails.
// The message names the file.
class PlayerPrefsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How much the store holds: its keys, and the bytes of their names and values (numbers as their
// text), for callers that bound what they add.
struct PlayerPrefsUsage {
    size_t keys = 0;
    uint64_t bytes = 0;
};

class PlayerPrefs {
public:
    // "<persistent data folder>/prefs.sqlite3", the file opened on first use.
    static std::string DefaultPath();
    // Closes the current store (if any) and opens or creates the file at path.
    static void Open(const std::string& path);
    // Closes the store; the next call opens the default file again.
    static void Close();
    // The path of the open store, or empty when none is open.
    static std::string Path();

    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();

    // A set replaces any value under the key, whatever its type.
    static void SetString(const std::string& key, const std::string& value);
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);

    // A missing key, or one that holds a value of another type, gives defaultValue.
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    // The string under key, or nothing when the key is missing or holds another type.
    static std::optional<std::string> FindString(const std::string& key);

    static PlayerPrefsUsage Usage();
};

} // namespace engine
