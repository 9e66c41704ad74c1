/*
 * Holds a picture that may start as encoded bytes; a non-null m_Encoded marks that state. The size
 * and pixel getters call Decode first, which swaps the encoded bytes for pixels or the
 * placeholder, so even const getters may change the mutable members. SetPixels drops any encoded
 * bytes undecoded.
 */
#include "engine/assets/Texture.h"

#include "engine/core/Log.h"

#include <stdexcept>

namespace engine {

namespace {
void CheckPixels(int width, int height, const std::vector<uint8_t>& rgba) {
    // Signs are tested before the casts, and multiplying as size_t avoids int overflow. A 2x3
    // picture needs 24 bytes; 0x0 goes with an empty vector.
    if (width < 0 || height < 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        throw std::invalid_argument("texture pixels do not match " + std::to_string(width) + "x" +
                                    std::to_string(height) + " RGBA8");
}
} // namespace

Texture::Texture(std::string name, int width, int height, std::vector<uint8_t> rgba)
    : Asset(TYPE, std::move(name)), m_Width(width), m_Height(height), m_Pixels(std::move(rgba)) {
    // The parameter has been moved from by now, so the members are checked.
    CheckPixels(m_Width, m_Height, m_Pixels);
}

Texture::Texture(std::string name, std::vector<uint8_t> encoded, std::string source)
    : Asset(TYPE, std::move(name)), m_Encoded(std::make_unique<std::vector<uint8_t>>(std::move(encoded))),
      m_Source(std::move(source)) {}

std::unique_ptr<Texture> Texture::FromEncoded(std::string name, std::vector<uint8_t> encoded, std::string source) {
    return std::unique_ptr<Texture>(new Texture(std::move(name), std::move(encoded), std::move(source)));
}

void Texture::Decode() const {
    if (!m_Encoded) return;
    // Taking the bytes out first means a picture is decoded at most once, even when that fails.
    std::unique_ptr<std::vector<uint8_t>> encoded = std::move(m_Encoded);
    try {
        DecodedImage image = ImageDecoder::Decode(*encoded, m_Source.empty() ? Name() : m_Source);
        m_Width = image.width;
        m_Height = image.height;
        m_Pixels = std::move(image.rgba);
    } catch (const ImageDecodeError& e) {
        UsePlaceholder(e.what());
    }
}

void Texture::UsePlaceholder(const std::string& reason) const {
    m_Placeholder = true;
    m_DecodeError = reason;
    m_Width = m_Height = PLACEHOLDER_SIZE;
    m_Pixels.assign(static_cast<size_t>(PLACEHOLDER_SIZE) * PLACEHOLDER_SIZE * 4, 0);
    for (int y = 0; y < PLACEHOLDER_SIZE; ++y)
        for (int x = 0; x < PLACEHOLDER_SIZE; ++x) {
            uint8_t* p = &m_Pixels[(static_cast<size_t>(y) * PLACEHOLDER_SIZE + x) * 4];
            // Squares of 4 pixels: (0, 0) is magenta, (4, 0) black, (4, 4) magenta again. Green
            // stays 0 from the assign.
            bool magenta = ((x / 4) + (y / 4)) % 2 == 0;
            p[0] = magenta ? 255 : 0;
            p[2] = magenta ? 255 : 0;
            p[3] = 255;
        }
    // The reason names the source; it is ours, but it may quote a file name, so keep it bounded.
    Log::Warning("texture \"" + Name() + "\" cannot be decoded, using an 8x8 placeholder: " + reason.substr(0, 300));
}

int Texture::Width() const {
    Decode();
    return m_Width;
}

int Texture::Height() const {
    Decode();
    return m_Height;
}

const std::vector<uint8_t>& Texture::Pixels() const {
    Decode();
    return m_Pixels;
}

Color32 Texture::GetPixel(int x, int y) const {
    Decode();
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) throw std::out_of_range("pixel outside the texture");
    const uint8_t* p = &m_Pixels[(static_cast<size_t>(y) * m_Width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Texture::SetPixels(int width, int height, std::vector<uint8_t> rgba) {
    // Checked before anything changes, so a throw leaves the texture as it was.
    CheckPixels(width, height, rgba);
    m_Encoded.reset();
    m_Placeholder = false;
    m_DecodeError.clear();
    m_Width = width;
    m_Height = height;
    m_Pixels = std::move(rgba);
    ++m_Revision;
}

// Does not trigger decoding, so the result changes once the picture is decoded.
size_t Texture::ByteSize() const { return m_Encoded ? m_Encoded->size() : m_Pixels.size(); }

} // namespace engine
