// Random-access bytes that a bundle reads from: a file (positioned reads, nothing kept in memory)
// or a buffer in memory. Thread rule: a source is used by one thread at a time.
// Lifetime: a file source keeps its descriptor open until destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly size bytes at offset into out; throws std::runtime_error naming the source
    // when they are not all there.
    virtual void ReadAt(uint64_t offset, void* out, size_t size) const = 0;
    const std::string& Name() const { return m_Name; }

    // Throws std::runtime_error naming the path when it cannot be opened or is not a file.
    static std::unique_ptr<ByteSource> OpenFile(const std::string& path);
    static std::unique_ptr<ByteSource> FromMemory(std::vector<uint8_t> bytes, std::string name);

protected:
    explicit ByteSource(std::string name) : m_Name(std::move(name)) {}

private:
    std::string m_Name;
};

} // namespace engine
