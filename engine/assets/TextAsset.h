// A text asset: a file's bytes, and the same bytes read as UTF-8 text (a leading byte-order mark
// dropped). Text() does not check the encoding; IsValidUtf8() tells whether it is well formed.
// Thread rule: main thread only. Lifetime: an asset.
#pragma once

#include "engine/assets/Asset.h"

#include <string>
#include <string_view>

namespace engine {

class TextAsset final : public Asset {
public:
    static constexpr AssetType TYPE = AssetType::TextAsset;

    TextAsset(std::string name, std::string bytes) : Asset(TYPE, std::move(name)), m_Bytes(std::move(bytes)) {}

    const std::string& Bytes() const { return m_Bytes; }
    std::string_view Text() const;
    bool IsValidUtf8() const;
    size_t ByteSize() const override { return m_Bytes.size(); }

    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool IsValidUtf8(std::string_view bytes);

private:
    std::string m_Bytes;
};

} // namespace engine
