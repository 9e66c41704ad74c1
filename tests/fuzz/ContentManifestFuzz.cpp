// The signed content manifest: its parser must refuse any bytes it does not accept as a
// manifest, and a manifest it accepts must be written again as text that reads back the same.
// The verifier runs too, with a fixed key, so the refusal paths before the parse are covered.
#include "FuzzSupport.h"

#include "Main/update/ContentManifest.h"
#include "Main/update/ManifestVerifier.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzzsupport::Text(data, size);
    try {
        ContentManifest m = ContentManifest::Parse(text);
        ContentManifest again = ContentManifest::Parse(m.ToJson());
        if (again.serial != m.serial || again.expires != m.expires || again.files != m.files) std::abort();
        for (const auto& [name, entry] : m.files) (void)m.Mismatch(name, text);
    } catch (const std::runtime_error&) {
    }
    static const std::vector<uint8_t> key(32, 7);
    std::string_view signature = text.substr(0, std::min<size_t>(64, size));
    try {
        (void)ManifestVerifier::Accept(text.substr(signature.size()), signature, key, 5, 1000);
    } catch (const std::runtime_error&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
