// SHA-256 digests as 64 lower-case hexadecimal digits, of bytes in memory and of a file streamed
// in blocks (package archives are large). Used where content must match a signed manifest.
// Thread rule: any thread. Lifetime: free functions; the file is closed before the call returns.
#pragma once

#include <cstddef>
#include <string>

namespace engine {

std::string Sha256Hex(const void* data, size_t size);
// Throws std::runtime_error naming the path when it cannot be opened or read.
std::string Sha256File(const std::string& path);

} // namespace engine
