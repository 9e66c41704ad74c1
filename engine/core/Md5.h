// MD5 digests as 32 lower-case hexadecimal digits: of a file, streamed in large blocks, and of
// bytes in memory. Used to tell whether a content file matches the server's file list.
// Thread rule: any thread, concurrently (each thread reuses its own read buffer).
// Lifetime: free functions; the file is closed before the call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

// An MD5 digest fed piece by piece: the same result as Md5Hex of the pieces joined.
// Thread rule: one thread at a time. Lifetime: any; Finish ends it (further use throws).
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(Md5Stream&&) noexcept;
    Md5Stream& operator=(Md5Stream&&) noexcept;
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    void Update(const void* data, size_t size);
    // Adds bytes [0, length) of an open file read with pread (its offset is left alone); throws
    // std::runtime_error naming what when the file ends early or cannot be read.
    void UpdateFromFile(int fd, uint64_t length, const std::string& what);
    // The digest as 32 lower-case hexadecimal digits.
    std::string Finish();

private:
    struct State;
    std::unique_ptr<State> m_State;
};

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
