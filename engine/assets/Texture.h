// A picture as RGBA8 pixels, rows top to bottom. Made from pixels, or from encoded PNG/JPEG bytes
// that are decoded on first use of the size or the pixels. A picture that cannot be decoded
// becomes an 8x8 placeholder (magenta and black squares) and logs one warning naming its source,
// so callers always get a usable texture; DecodeError() keeps the reason.
// Thread rule: main thread only. Lifetime: an asset (see Asset.h).
#pragma once

#include "engine/assets/Asset.h"
#include "engine/assets/ImageDecoder.h"
#include "engine/core/Color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Texture final : public Asset {
public:
    static constexpr AssetType TYPE = AssetType::Texture;
    static constexpr int PLACEHOLDER_SIZE = 8;

    // rgba holds width * height * 4 bytes; throws std::invalid_argument otherwise.
    Texture(std::string name, int width, int height, std::vector<uint8_t> rgba);
    // Encoded bytes, decoded lazily; source names the picture in messages (bundle and entry, URL).
    static std::unique_ptr<Texture> FromEncoded(std::string name, std::vector<uint8_t> encoded, std::string source);

    int Width() const;
    int Height() const;
    const std::vector<uint8_t>& Pixels() const;
    Color32 GetPixel(int x, int y) const; // (0, 0) is the top-left pixel
    void SetPixels(int width, int height, std::vector<uint8_t> rgba);
    // Counts SetPixels calls, so that a copy kept elsewhere (on the GPU) knows when it is stale.
    uint64_t Revision() const { return m_Revision; }

    bool IsDecoded() const { return !m_Encoded; }
    // Decodes now (no-op when decoded); failures turn into the placeholder as described above.
    void Decode() const;
    bool IsPlaceholder() const { return m_Placeholder; }
    const std::string& DecodeError() const { return m_DecodeError; }
    const std::string& Source() const { return m_Source; }
    size_t ByteSize() const override;

private:
    Texture(std::string name, std::vector<uint8_t> encoded, std::string source);
    void UsePlaceholder(const std::string& reason) const;

    mutable int m_Width = 0;
    mutable int m_Height = 0;
    mutable std::vector<uint8_t> m_Pixels;
    mutable std::unique_ptr<std::vector<uint8_t>> m_Encoded;
    mutable bool m_Placeholder = false;
    mutable std::string m_DecodeError;
    std::string m_Source;
    uint64_t m_Revision = 0;
};

} // namespace engine
