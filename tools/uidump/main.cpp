// mirto-ui-dump: instantiates a UI template under a screen-space canvas, runs one frame so that
// every widget is laid out and built, and prints the tree with each widget's rectangle and mesh.
//   mirto-ui-dump [--template NAME | --file T.prefab.json | --bundle FILE --template NAME]
//                 [--screen WIDTHxHEIGHT] [--reference WIDTHxHEIGHT]
// NAME is a built-in template (default "LoadView"), or with --bundle a template asset of that bundle;
// a template file's asset references stay empty.
#include "Main/boot/LoadView.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BuiltinResources.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/LogSinks.h"
#include "engine/device/Screen.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/UiDump.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

// The defaults show the LoadView template at the engine's default screen size. Without a reference
// size the canvas gets no scaler.
struct Options {
    std::string templateName = LoadView::TEMPLATE_NAME;
    int width = engine::Screen::DEFAULT_WIDTH;
    int height = engine::Screen::DEFAULT_HEIGHT;
    std::optional<std::pair<int, int>> reference;
    std::string file;
    std::string bundle;
};

// 16 * 1,048,576 = 16,777,216 bytes; a file of exactly this size is still accepted.
constexpr size_t MAX_TEMPLATE_FILE = 16u << 20;

// Places the chosen template under the canvas. A bundle wins over a file, and a file over the
// built-in templates; templateName plays no part when a file is used. Failures found here are
// thrown as runtime_error, which main prints before it exits.
void Instantiate(engine::Engine& engine, const Options& o, engine::GameObject& canvas) {
    if (!o.bundle.empty()) {
        auto bundle = engine::AssetBundle::LoadFromFile(o.bundle);
        if (!bundle) throw std::runtime_error("not a bundle: " + o.bundle);
        auto tpl = bundle->LoadAsset<engine::ObjectTemplate>(o.templateName);
        if (!tpl) throw std::runtime_error("bundle " + o.bundle + " has no template named \"" + o.templateName + "\"");
        tpl->Instantiate(&canvas);
        // Runs a frame while bundle and tpl, both local to this branch, are still held. main runs
        // its own frame afterwards, so a bundle's template goes through two.
        engine.RunFrame();
        return;
    }
    if (!o.file.empty()) {
        std::error_code ec;
        // The size is checked before the read, so an oversized file is never loaded into memory.
        auto size = std::filesystem::file_size(o.file, ec);
        if (ec) throw std::runtime_error("cannot read " + o.file + ": " + ec.message());
        if (size > MAX_TEMPLATE_FILE) throw std::runtime_error(o.file + " is larger than 16 MiB");
        // The resolver answers each asset key with an empty reference, so the document can be
        // instantiated with no bundle at hand.
        engine::ObjectTemplate tpl(
            o.file, engine::TemplateDocument::Parse(engine::ReadFileBytes(o.file), o.file),
            [](const engine::TemplateAssetKey&) { return engine::AssetRef<engine::Asset>(); }, o.file);
        tpl.Instantiate(&canvas);
        return;
    }
    engine.GetService<engine::BuiltinResources>().Instantiate(o.templateName, &canvas);
}

constexpr int EXIT_USAGE = 64;

// Splits at the first "x" and needs a whole number from 1 to 16384 on each side: "1280x720" gives
// 1280 and 720, while "1280x", "0x720" and "1280x720x2" fail. On failure w or h may already be
// overwritten, so callers must not go on to use them.
bool ParseSize(const std::string& text, int& w, int& h) {
    auto x = text.find('x');
    if (x == std::string::npos) return false;
    auto parse = [](std::string_view s, int& out) {
        // from_chars stops at the first character that is not part of the number and still reports
        // success; comparing end with the end of the text is what refuses "720p".
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return ec == std::errc() && end == s.data() + s.size() && out > 0 && out <= 16384;
    };
    return parse(std::string_view(text).substr(0, x), w) && parse(std::string_view(text).substr(x + 1), h);
}

// Returns the exit code so that a caller can report and leave in one statement. The text goes to
// standard error, for --help too, where the code is dropped and 0 returned.
int Usage(const std::string& message) {
    std::cerr << "mirto-ui-dump: " << message << "\n"
              << "usage: mirto-ui-dump [--template NAME | --file T.prefab.json | --bundle FILE --template NAME]\n"
              << "                     [--screen WIDTHxHEIGHT] [--reference WIDTHxHEIGHT]\n";
    return EXIT_USAGE;
}

} // namespace

// Reads the options first, so a usage error returns before any engine state is touched. Then it
// sets up the log, screen, engine and canvas, instantiates the template, runs a frame and writes
// the tree.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves i onto the value, so the loop then steps past it. It gives nullopt when the option
        // is the last argument, but takes any other text as it is: "--template --file" names a
        // template "--file".
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--template") {
            auto v = value();
            if (!v || v->empty()) return Usage("--template needs a name");
            o.templateName = *v;
        } else if (arg == "--file" || arg == "--bundle") {
            auto v = value();
            if (!v || v->empty()) return Usage(arg + " needs a path");
            (arg == "--file" ? o.file : o.bundle) = *v;
        } else if (arg == "--screen") {
            auto v = value();
            if (!v || !ParseSize(*v, o.width, o.height)) return Usage("--screen needs WIDTHxHEIGHT");
        } else if (arg == "--reference") {
            auto v = value();
            int w = 0, h = 0;
            if (!v || !ParseSize(*v, w, h)) return Usage("--reference needs WIDTHxHEIGHT");
            o.reference = std::make_pair(w, h);
        } else if (arg == "-h" || arg == "--help") {
            Usage("prints a UI template's tree, rectangles and meshes");
            return 0;
        } else {
            // At most 64 characters of the argument are echoed, which keeps the message short.
            return Usage("unknown argument " + arg.substr(0, 64));
        }
    }

    engine::Log::ClearSinks();
    // The log goes to standard error because standard output carries the dump.
    engine::Log::AddSink(std::make_shared<engine::StderrSink>());
    // Set before the canvas exists, so its layout is worked out for the requested size.
    engine::Screen::SetResolution(o.width, o.height);
    engine::Engine engine(std::make_shared<engine::ManualClock>());
    // Must come before Instantiate, since the default template name is LoadView's.
    LoadView::RegisterTemplate(engine);
    engine::GameObject& canvasObject = engine::GameObject::Create("Canvas");
    canvasObject.AddComponent<engine::Canvas>();
    if (o.reference) {
        auto& scaler = canvasObject.AddComponent<engine::CanvasScaler>();
        scaler.SetUiScaleMode(engine::ScaleMode::ScaleWithScreenSize);
        scaler.SetReferenceResolution(
            {static_cast<float>(o.reference->first), static_cast<float>(o.reference->second)});
    }
    try {
        Instantiate(engine, o, canvasObject);
    } catch (const std::exception& e) {
        std::cerr << "mirto-ui-dump: " << e.what() << "\n";
        // A template that cannot be loaded exits with EXIT_FAILURE, which scripts can tell from
        // the 64 of a usage error.
        return EXIT_FAILURE;
    }
    // Layout and meshes are built by running a frame; a dump written before it would lack them.
    engine.RunFrame();
    engine::UiDump::Write(std::cout, canvasObject);
    engine.DestroyAll();
    return 0;
}
