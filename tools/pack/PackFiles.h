// File helpers shared by the mirto-pack subcommands: whole-file reads and writes that fail with
// a message naming the file. Thread rule: single-threaded tool. Lifetime: stateless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PackFiles {
public:
    static std::vector<uint8_t> Read(const std::string& path);
    static std::string ReadText(const std::string& path);
    // Writes through a temporary file in the same folder and renames it into place, so a reader
    // never sees half a file and a file created with mode 0600 is never readable by others, not
    // even briefly. Without overwrite an existing file is refused.
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode, bool overwrite);
    // A secret key file as keygen writes it (its label, 64 hex digits and a line break), or an
    // older one of the digits alone.
    static std::vector<uint8_t> ReadKey(const std::string& path);
    // A public key file: 64 hex digits and a line break; a secret key's file is refused.
    static std::vector<uint8_t> ReadPublicKey(const std::string& path);
};
