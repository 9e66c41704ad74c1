// MD5 digests as 32 lower-case hexadecimal digits: of a file, streamed in large blocks, and of
// bytes in memory. Used to tell whether a content file matches the server's file list.
// Thread rule: any thread, concurrently (each thread reuses its own read buffer).
// Lifetime: free functions; the file is closed before the call returns.
#pragma once

#include <cstddef>
#include <string>

namespace engine {

// Throws std::runtime_error "md5file() fail, error:" followed directly by the reason, which names
// the path (missing, unreadable, a folder, read error).
std::string Md5File(const std::string& path);

std::string Md5Hex(const void* data, size_t size);

// SHA-256 of bytes in memory as 64 lower-case hexadecimal digits (this file is the one wrapper of
// the digest library, so the other digests live here too).
std::string Sha256Hex(const void* data, size_t size);
// Of a file, streamed; throws std::runtime_error naming the path when it cannot be read.
std::string Sha256File(const std::string& path);

} // namespace engine
