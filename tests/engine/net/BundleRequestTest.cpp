#include "NetTestFixture.h"

#include "engine/assets/AssetBundle.h"
#include "engine/assets/PngCodec.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "engine/core/LogSinks.h"
#include "engine/net/BundleRequest.h"
#include "engine/net/TextureFetch.h"
#include "tools/zip/ZipArchiveWriter.h"

using namespace engine;
using namespace nettest;

// Checked at compile time: both request types must satisfy the concept, or this file does not
// build.
static_assert(CompletionSource<BundleRequest>);
static_assert(CompletionSource<TextureFetch>);

namespace {

// The manifest maps the asset name "note" to the zip entry "note.txt". NoteOf asks for the asset
// name, so a match proves that the manifest was read.
std::string Bundle(const std::string& text) {
    ZipArchiveWriter zip;
    zip.Add(
        "bundle.json",
        std::string(
            R"({"format": 1, "bundle": "Hall", "assets": [{"name": "note", "type": "text", "entry": "note.txt"}]})"));
    zip.Add("note.txt", text);
    auto bytes = zip.Finish();
    return {bytes.begin(), bytes.end()};
}

class BundleRequestTest : public NetTest {
protected:
    // Waits for the request, then takes the bundle, which can be done once per request. The marker
    // text makes a missing bundle show up as a failed comparison instead of a null dereference.
    // The text is copied into the returned string before the local bundle goes away.
    std::string NoteOf(BundleRequest& r) {
        EXPECT_TRUE(engine.RunUntil([&] { return r.IsDone(); }, 10));
        EXPECT_EQ(r.Error(), "");
        auto bundle = r.TakeBundle();
        if (!bundle) return "<no bundle>";
        EXPECT_FALSE(r.TakeBundle()) << "handed over once";
        return std::string(bundle->LoadAsset<TextAsset>("note")->Text());
    }
};

} // namespace

TEST_F(BundleRequestTest, LoadsFromHttpAPathAFileUrlAndAJarEntry) {
    Serve("/gameres/hall.unity3d", Bundle("over http"));
    BundleRequest http(Url("/gameres/hall.unity3d"));
    EXPECT_EQ(NoteOf(http), "over http");
    EXPECT_EQ(http.Progress(), 1.0f);

    WriteFile(root / "data dir" / "hall.unity3d", Bundle("from a path"));
    BundleRequest path((root / "data dir" / "hall.unity3d").string());
    EXPECT_EQ(NoteOf(path), "from a path");

    BundleRequest fileUrl(BundleRequest::ToUrl((root / "data dir" / "hall.unity3d").string()));
    EXPECT_EQ(NoteOf(fileUrl), "from a path");

    ZipArchiveWriter apk;
    apk.Add("assets/gameres/hall.unity3d", Bundle("inside the package"), ZipCompression::Store);
    auto apkBytes = apk.Finish();
    WriteFile(root / "app.apk", std::string(apkBytes.begin(), apkBytes.end()));
    BundleRequest jar("jar:file://" + (root / "app.apk").string() + "!/assets/gameres/hall.unity3d");
    EXPECT_EQ(NoteOf(jar), "inside the package");
}

TEST_F(BundleRequestTest, ErrorTextForFailedTransfersAndBytesThatAreNoBundle) {
    Serve("/junk.unity3d", "definitely not a zip archive");
    BundleRequest missing(Url("/missing.unity3d"));
    BundleRequest junk(Url("/junk.unity3d"));
    BundleRequest nofile((root / "nowhere.unity3d").string());
    ASSERT_TRUE(engine.RunUntil([&] { return missing.IsDone() && junk.IsDone() && nofile.IsDone(); }, 10));
    EXPECT_EQ(missing.Error(), "HTTP/1.1 404 Not Found");
    // This transfer itself succeeds; the error arises when the bytes are opened as an archive, and
    // it must give both the reason and the file.
    EXPECT_NE(junk.Error().find("not a valid ZIP archive"), std::string::npos) << junk.Error();
    EXPECT_NE(junk.Error().find("junk.unity3d"), std::string::npos) << junk.Error();
    EXPECT_FALSE(nofile.Error().empty());
    EXPECT_FALSE(missing.TakeBundle() || junk.TakeBundle() || nofile.TakeBundle());
}

TEST_F(BundleRequestTest, TextureFetchDecodesOnSuccessAndReportsFailures) {
    // 3 x 2 pixels at four bytes each make the 24 bytes.
    auto png = PngCodec::Encode(3, 2, std::vector<uint8_t>(24, 50));
    Serve("/img/banner.png", std::string(png.begin(), png.end()));
    Serve("/img/junk.png", "<html>oops</html>");
    // The texture's name is the last part of the path without the query, so "?v=1" must not appear
    // in it.
    TextureFetch ok(Url("/img/banner.png?v=1"));
    TextureFetch junk(Url("/img/junk.png"));
    TextureFetch missing(Url("/img/none.png"));
    ASSERT_TRUE(engine.RunUntil([&] { return ok.IsDone() && junk.IsDone() && missing.IsDone(); }, 10));
    EXPECT_EQ(ok.Error(), "");
    auto tex = ok.MakeTexture();
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->Name(), "banner.png");
    EXPECT_EQ(tex->Width(), 3);
    EXPECT_NE(ok.MakeTexture().get(), tex.get()) << "each call its own texture";

    // The capture starts after the transfers are done, so the warning must come from the calls
    // below. Bytes that are no image give no error but a placeholder and a warning; a failed
    // transfer gives an error and a null texture.
    ScopedLogCapture log;
    EXPECT_EQ(junk.Error(), "");
    auto placeholder = junk.MakeTexture();
    EXPECT_EQ(placeholder->Width(), Texture::PLACEHOLDER_SIZE);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "/img/junk.png"));

    EXPECT_EQ(missing.Error(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(missing.MakeTexture(), nullptr);
}
