// An audio clip: its encoding and the encoded bytes as stored (the headless build plays nothing;
// a player decodes them). Thread rule: main thread only. Lifetime: an asset.
#pragma once

#include "engine/assets/Asset.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

enum class AudioEncoding { Wav, Ogg, Mp3 };
const char* AudioEncodingName(AudioEncoding encoding); // "wav", "ogg", "mp3"
std::optional<AudioEncoding> ParseAudioEncoding(std::string_view name);

class AudioClip final : public Asset {
public:
    static constexpr AssetType TYPE = AssetType::AudioClip;

    AudioClip(std::string name, AudioEncoding encoding, std::vector<uint8_t> bytes)
        : Asset(TYPE, std::move(name)), m_Encoding(encoding), m_Bytes(std::move(bytes)) {}

    AudioEncoding Encoding() const { return m_Encoding; }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
    size_t ByteSize() const override { return m_Bytes.size(); }

private:
    AudioEncoding m_Encoding;
    std::vector<uint8_t> m_Bytes;
};

} // namespace engine
