/*
 * Collects a bundle's bytes in memory up to a limit and opens an AssetBundle from them at the end.
 */
#include "engine/net/BundleDownloadHandler.h"

#include "engine/assets/AssetBundle.h"
#include "engine/assets/ByteSource.h"

#include <stdexcept>

namespace engine {

void BundleDownloadHandler::Write(const uint8_t* data, size_t size) {
    // Subtracting avoids an overflowing sum; the stored size never exceeds the limit, so it cannot
    // wrap. With 8 of 10 bytes held, 3 more throw.
    if (size > m_MaxBytes - m_Bytes.size())
        throw std::runtime_error("bundle " + m_Source + " is larger than " + std::to_string(m_MaxBytes) + " bytes");
    m_Bytes.insert(m_Bytes.end(), data, data + size);
}

std::unique_ptr<AssetBundle> BundleDownloadHandler::Finish() {
    try {
        return AssetBundle::Open(ByteSource::FromMemory(std::move(m_Bytes), m_Source));
    } catch (const std::exception& e) {
        m_Error = e.what();
        return nullptr;
    }
}

} // namespace engine
