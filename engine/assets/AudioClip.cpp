/*
 * Translates audio encodings to their lower-case names and back with two separate lists, so a new
 * encoding must be added to both; matching is exact, and "MP3" gives nullopt.
 */
#include "engine/assets/AudioClip.h"

namespace engine {

const char* AudioEncodingName(AudioEncoding encoding) {
    switch (encoding) {
    case AudioEncoding::Wav: return "wav";
    case AudioEncoding::Ogg: return "ogg";
    case AudioEncoding::Mp3: return "mp3";
    }
    return "unknown";
}

std::optional<AudioEncoding> ParseAudioEncoding(std::string_view name) {
    if (name == "wav") return AudioEncoding::Wav;
    if (name == "ogg") return AudioEncoding::Ogg;
    if (name == "mp3") return AudioEncoding::Mp3;
    return std::nullopt;
}

} // namespace engine
