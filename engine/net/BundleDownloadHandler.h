// The body of a bundle request kept in memory, bounded, until the transfer ends; Finish then
// turns it into a bundle, or records why the bytes are not one. Thread rule: main thread (called
// from inside the transfer, like every DownloadHandler). Lifetime: owned by its WebRequest.
#pragma once

#include "engine/net/DownloadHandler.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class AssetBundle;

class BundleDownloadHandler final : public DownloadHandler {
public:
    static constexpr uint64_t DEFAULT_MAX_BYTES = 512ull << 20;

    // source names the bundle in messages (its location).
    explicit BundleDownloadHandler(std::string source, uint64_t maxBytes = DEFAULT_MAX_BYTES)
        : m_Source(std::move(source)), m_MaxBytes(maxBytes) {}

    BodyDisposition DefaultDisposition() const override { return BodyDisposition::Truncate; }
    void Open(BodyDisposition) override { m_Bytes.clear(); }
    void Write(const uint8_t* data, size_t size) override;
    void Close() override {}

    // Builds the bundle from the body received (once). Null when the bytes are no bundle; Error()
    // then says why.
    std::unique_ptr<AssetBundle> Finish();
    const std::string& Error() const { return m_Error; }
    uint64_t ReceivedBytes() const { return m_Bytes.size(); }

private:
    std::string m_Source;
    uint64_t m_MaxBytes;
    std::vector<uint8_t> m_Bytes;
    std::string m_Error;
};

} // namespace engine
