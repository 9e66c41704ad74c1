// mirto-sample-art: draws the pictures of the sample bundle "Promo" from the glyphs of the default
// font (DejaVu Sans, found with fontconfig, or --font FILE) and writes them beside its templates:
//   mirto-sample-art --out DIR [--font FILE]
// DIR/Promo/digits_0.png, digits.fnt and digits_fnt.bytes (the score's bitmap font and its
// description, the second copy read as a text asset), banners.png and banners.sprite.json (the
// banner's six images). The same font file gives the same bytes.
#include "tools/sampleart/BannerArt.h"
#include "tools/sampleart/DigitFont.h"

#include "engine/ui/FontLocator.h"
#include "engine/ui/FontRasterizer.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// A bad flag or a missing argument, as the launcher and every other tool exit on one.
constexpr int EXIT_USAGE = 64;

int Usage(const std::string& message) {
    std::cerr << "mirto-sample-art: " << message << "\n"
              << "usage: mirto-sample-art --out DIR [--font FILE]\n";
    return EXIT_USAGE;
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    Write(path, std::string(bytes.begin(), bytes.end()));
}

} // namespace

int main(int argc, char** argv) {
    std::string out, font;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--out" || arg == "--font") && i + 1 < argc && argv[i + 1][0] != '\0') {
            (arg == "--out" ? out : font) = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            Usage("draws the sample bundle's pictures");
            return 0;
        } else {
            return Usage(arg == "--out" || arg == "--font" ? arg + " needs a path"
                                                           : "unknown argument " + arg.substr(0, 64));
        }
    }
    if (out.empty()) return Usage("--out is required");
    try {
        if (font.empty()) {
            std::optional<std::string> found = engine::FontLocator::FindFamily(engine::FontLocator::DEFAULT_FAMILY);
            if (!found)
                throw std::runtime_error(std::string("no font of the family ") + engine::FontLocator::DEFAULT_FAMILY +
                                         " is installed (scripts/setup)");
            font = *found;
        }
        const std::unique_ptr<engine::FontRasterizer> face = engine::FontRasterizer::FromFile(font);
        const fs::path promo = fs::path(out) / "Promo";
        fs::create_directories(promo);
        const DigitFont::Files digits = DigitFont::Make(*face);
        Write(promo / DigitFont::PAGE_FILE, digits.atlasPng);
        Write(promo / "digits.fnt", digits.description);
        Write(promo / "digits_fnt.bytes", digits.description);
        const BannerArt::Files banners = BannerArt::Make(*face);
        Write(promo / "banners.png", banners.png);
        Write(promo / "banners.sprite.json", banners.sidecar);
    } catch (const std::exception& e) {
        std::cerr << "mirto-sample-art: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
