// Where the body of a successful (2xx, or file/jar) answer goes instead of memory: a file, and
// later other sinks such as asset bundles. The request decides per answer whether the body reaches
// the handler at all; error bodies stay in the request's memory for the caller to read.
// Thread rule: called on the main thread from inside the transfer. Lifetime: owned by its WebRequest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// How the body of the final answer meets what the handler already holds.
enum class BodyDisposition {
    Append,   // keep existing bytes, add the body after them
    Truncate, // drop existing bytes, the body starts at byte 0
    Discard,  // leave the handler untouched, keep the body in memory only
};

class DownloadHandler {
public:
    virtual ~DownloadHandler() = default;
    // What happens when no response-header callback says otherwise.
    virtual BodyDisposition DefaultDisposition() const = 0;
    // Before the first body byte (or at the end of an empty body); Append or Truncate. Throws on failure.
    virtual void Open(BodyDisposition disposition) = 0;
    // Throws std::runtime_error with a clear message when the bytes cannot be stored.
    virtual void Write(const uint8_t* data, size_t size) = 0;
    // Stores everything written so far, also after a failed transfer. Throws on failure.
    virtual void Close() = 0;
};

} // namespace engine
