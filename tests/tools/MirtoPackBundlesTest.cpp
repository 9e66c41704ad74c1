// mirto-pack bundles and inspect, run as a child process; the bundles it writes are read back
// with the engine's bundle reader.
#include "ChildProcess.h"
#include "ScratchDir.h"
#include "TestFiles.h"

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/Font.h"
#include "engine/assets/Material.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/PngCodec.h"
#include "engine/assets/Shader.h"
#include "engine/assets/SkeletonAsset.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "engine/core/LogSinks.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace engine;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct Packed {
    // Stays -1 when the child gives no exit status, which fails checks for 0 and passes checks for
    // "not 0"; tests of refusals therefore also look for a message in the output.
    int status = -1;
    std::string output;
};

// Gives each test a scratch folder and helpers that run the tool in it. Tests choose their own
// source and output folders below m_Dir; only the log names are managed here.
class MirtoPackBundlesTest : public ::testing::Test {
protected:
    // Puts the tool's path before the given arguments, runs it, and reads the log once the run is
    // over. The counter gives each run its own log (run1.log, run2.log), so a test may compare the
    // output of several runs.
    Packed Pack(const std::vector<std::string>& args) {
        std::vector<std::string> argv{MIRTO_PACK_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        fs::path log = m_Dir / ("run" + std::to_string(++m_Runs) + ".log");
        auto status = testsupport::ChildProcess::Run(argv, 60, log.string());
        return {status.value_or(-1), ReadFile(log)};
    }
    Packed PackBundles(const fs::path& src, const fs::path& out) {
        return Pack({"bundles", "--src", src.string(), "--out", out.string()});
    }
    // Makes a valid picture of one flat colour, all four channels 200. Png(4, 4) encodes 4 * 4 * 4
    // = 64 bytes. The cast stands on the first factor so that the whole product is computed as
    // size_t.
    static std::string Png(int w, int h) {
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 200);
        auto bytes = PngCodec::Encode(w, h, rgba);
        return std::string(bytes.begin(), bytes.end());
    }
    testsupport::ScratchDir m_Dir{"mirto-pack-bundles"};
    int m_Runs = 0;
};

// Maps each regular file's path to its contents. Paths are relative to root with forward slashes,
// so trees under different roots compare equal when names and bytes agree. Empty folders do not
// show up in the map.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = ReadFile(e.path());
    return out;
}

} // namespace

TEST_F(MirtoPackBundlesTest, SampleBundlesReadBackWithEveryLookUp) {
    fs::path out = m_Dir / "out";
    Packed p = PackBundles(MIRTO_SAMPLE_BUNDLES_SRC, out);
    ASSERT_EQ(p.status, 0) << p.output;
    for (const char* file :
         {"gameres/hall.unity3d", "gameres/hall/materials.unity3d", "gameres/shared.unity3d", "StreamingAssets"})
        EXPECT_TRUE(fs::is_regular_file(out / file)) << file;

    // The file named StreamingAssets is itself a bundle, and the manifest is an asset inside it,
    // loaded by name like any other.
    auto manifestBundle = AssetBundle::LoadFromFile((out / "StreamingAssets").string());
    ASSERT_TRUE(manifestBundle);
    auto manifest = manifestBundle->LoadAsset<BundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(manifest);
    // Dependencies are named by output path in lower case, not by the source name "Hall", which
    // the bundle itself still reports further down.
    EXPECT_EQ(manifest->GetAllDependencies("gameres/hall.unity3d"), std::vector<std::string>{"gameres/shared.unity3d"});
    EXPECT_TRUE(manifest->GetAllDependencies("gameres/shared.unity3d").empty());
    EXPECT_TRUE(manifest->GetAllAssetBundlesWithVariant().empty());

    // Dependencies first, as the registry loads them; the material resolves into the open dependency.
    auto shared = AssetBundle::LoadFromFile((out / "gameres/shared.unity3d").string());
    auto hall = AssetBundle::LoadFromFile((out / "gameres/hall.unity3d").string());
    // Both bundles have to stay open for the rest of the test, since assets in hall and later in
    // materials point to objects that belong to shared.
    ASSERT_TRUE(shared && hall);
    EXPECT_EQ(hall->Name(), "Hall");
    auto names = hall->GetAllAssetNames();
    for (const char* n : {"Lobby", "Lobby_mat", "bg", "icons", "btn_ok", "btn_cancel"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;

    auto bg = hall->LoadAsset<Texture>("bg");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->Width(), 256);
    EXPECT_EQ(bg->Height(), 144);
    EXPECT_FALSE(bg->IsPlaceholder());
    // The asset's link back to its bundle is compared by address, so it must be this very bundle
    // object and not an equal one.
    EXPECT_EQ(bg->Bundle(), hall.get());

    auto ok = hall->LoadAsset<Sprite>("btn_ok");
    auto cancel = hall->LoadAsset<Sprite>("btn_cancel");
    ASSERT_TRUE(ok && cancel);
    // Compares addresses: the sprite must point to the same texture object that a look-up by name
    // returns, not to a second copy of the picture.
    EXPECT_EQ(ok->GetTexture(), hall->LoadAsset<Texture>("icons").Get());
    EXPECT_EQ(cancel->GetRect(), Rect(32, 0, 32, 32));
    EXPECT_EQ(cancel->Pivot(), Vector2(0.5f, 0.0f));
    EXPECT_EQ(hall->LoadAllAssets<Sprite>().size(), 2u);
    // A look-up matches name and type together, so "bg" exists as a Texture, yet asking for a
    // Sprite of that name finds nothing.
    EXPECT_FALSE(hall->LoadAsset<Sprite>("bg")) << "the name with another type is not found";
    EXPECT_FALSE(hall->LoadAsset<Texture>("missing"));

    auto mat = hall->LoadAsset<Material>("Lobby_mat");
    ASSERT_TRUE(mat);
    ASSERT_NE(mat->GetShader(), nullptr);
    EXPECT_EQ(mat->GetShader()->ShaderName(), "UI/Gray");
    // The material lives in hall but its shader belongs to shared, which shows that the reference
    // crossed into the dependency; the main texture checked next comes from hall itself.
    EXPECT_EQ(mat->GetShader()->Bundle(), shared.get());
    EXPECT_EQ(mat->MainTexture(), bg.Get());
    EXPECT_FLOAT_EQ(mat->GetFloat("_Fade"), 0.25f);

    auto lobby = hall->LoadAsset<ObjectTemplate>("Lobby");
    ASSERT_TRUE(lobby);
    ASSERT_NE(lobby->Document(), nullptr);
    // Counts such as this one are taken from the sample sources, so a change to the sample needs
    // the same change here.
    EXPECT_EQ(lobby->Document()->objects.size(), 5u);

    auto materials = AssetBundle::LoadFromFile((out / "gameres/hall/materials.unity3d").string());
    ASSERT_TRUE(materials);
    auto gray = materials->LoadAsset<Material>("ImageGray_mat");
    ASSERT_TRUE(gray);
    // A second bundle that uses shared must resolve to the same texture object, since shared was
    // opened only once.
    EXPECT_EQ(gray->MainTexture(), shared->LoadAsset<Texture>("panel").Get());
    EXPECT_EQ(shared->LoadAsset<Sprite>("panel")->Border(), Vector4(12, 12, 12, 12));
}

// Packs the same source into two folders and compares whole trees, so a time stamp, an absolute
// path or an unstable order in any output file would fail the test.
TEST_F(MirtoPackBundlesTest, SameInputGivesByteIdenticalOutput) {
    ASSERT_EQ(PackBundles(MIRTO_SAMPLE_BUNDLES_SRC, m_Dir / "a").status, 0);
    ASSERT_EQ(PackBundles(MIRTO_SAMPLE_BUNDLES_SRC, m_Dir / "b").status, 0);
    EXPECT_EQ(Tree(m_Dir / "a"), Tree(m_Dir / "b"));
}

TEST_F(MirtoPackBundlesTest, ManifestListsIndirectDependenciesFirstAndVariants) {
    fs::path src = m_Dir / "src";
    // Folders ending in .hd and .sd are the two variants of Ui. Each note holds its folder's name,
    // so text read back shows which bundle it came from.
    for (const char* b : {"A", "B", "C", "Ui.hd", "Ui.sd"}) WriteFile(src / b / "note.txt", b);
    // A needs B and Ui, and B needs C. The full list for A therefore starts with c, which b needs,
    // then b, then ui.hd: a bundle can be loaded once everything before it is. The bare name "Ui"
    // resolves to hd, the first variant listed.
    WriteFile(src / "bundles.json", R"({"bundles": {"A": {"dependencies": ["B", "Ui"]}, "B": {"dependencies": ["C"]},
                                       "Ui": {"variants": ["hd", "sd"]}}})");
    ASSERT_EQ(PackBundles(src, m_Dir / "out").status, 0);
    auto bundle = AssetBundle::LoadFromFile((m_Dir / "out/StreamingAssets").string());
    ASSERT_TRUE(bundle);
    auto manifest = bundle->LoadAsset<BundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->GetAllDependencies("gameres/a.unity3d"),
              (std::vector<std::string>{"gameres/c.unity3d", "gameres/b.unity3d", "gameres/ui.hd.unity3d"}));
    // The direct list leaves out c, which A reaches only through B, and keeps the order written in
    // bundles.json.
    EXPECT_EQ(manifest->GetDirectDependencies("gameres/a.unity3d"),
              (std::vector<std::string>{"gameres/b.unity3d", "gameres/ui.hd.unity3d"}));
    EXPECT_EQ(manifest->GetAllAssetBundlesWithVariant(),
              (std::vector<std::string>{"gameres/ui.hd.unity3d", "gameres/ui.sd.unity3d"}));

    Packed listing = Pack({"inspect", (m_Dir / "out/StreamingAssets").string()});
    EXPECT_EQ(listing.status, 0);
    // The listing prints the full dependency list in load order, the same as GetAllDependencies
    // gives, not the direct one.
    EXPECT_NE(listing.output.find("gameres/a.unity3d | gameres/c.unity3d gameres/b.unity3d gameres/ui.hd.unity3d"),
              std::string::npos)
        << listing.output;
    auto text = AssetBundle::LoadFromFile((m_Dir / "out/gameres/a.unity3d").string());
    ASSERT_TRUE(text);
    // The asset name drops the file ending, so note.txt is loaded as "note".
    EXPECT_EQ(text->LoadAsset<TextAsset>("note")->Text(), "A");
}

// Each case writes a source folder with one fault and expects a failing exit status plus a piece
// of the message. The message is what tells the intended refusal from some other failure.
TEST_F(MirtoPackBundlesTest, RefusesBadSourcesNamingTheFault) {
    struct Case {
        const char* name;
        // Maps a path below the source folder to the file's contents.
        std::map<std::string, std::string> files;
        const char* message;
    };
    // One valid 4 by 4 picture serves several cases: whole, where the fault lies elsewhere; as
    // p.png and p.jpg, which both give a texture named p; under a sprite of 8 by 8, which it
    // cannot hold; and cut to its first 40 bytes, which no longer decode.
    const std::string png = Png(4, 4);
    const Case cases[] = {
        {"cycle",
         {{"A/x.txt", "a"},
          {"B/y.txt", "b"},
          {"bundles.json", R"({"bundles": {"A": {"dependencies": ["B"]}, "B": {"dependencies": ["A"]}}})"}},
         "dependency cycle A -> B -> A"},
        {"reference outside the dependencies",
         {{"A/t.prefab.json",
           R"({"objects": [{"name": "R", "components": [{"type": "X", "fields": {"s": {"asset": "p", "type": "texture", "bundle": "B"}}}]}]})"},
          {"B/p.png", png}},
         "not among the dependencies of A"},
        {"missing asset",
         {{"A/m.mat.json", R"({"properties": {"_MainTex": {"texture": {"asset": "nope", "type": "texture"}}}})"}},
         "has no such asset"},
        {"unknown ending", {{"A/readme.md", "x"}}, "unknown file ending"},
        {"same name and type twice", {{"A/p.png", png}, {"A/p.jpg", png}}, "twice"},
        {"sprite outside its picture",
         {{"A/p.png", png}, {"A/p.sprite.json", R"({"sprites": [{"rect": [0, 0, 8, 8]}]})"}},
         "outside"},
        {"undecodable picture", {{"A/p.png", png.substr(0, 40)}}, "p.png"},
        {"skeleton the launcher would refuse",
         {{"A/coin.skeleton.json", R"({"bones": [{"name": "b", "parent": "x"}]})"}},
         "coin.skeleton.json"},
        {"unknown dependency",
         {{"A/x.txt", "a"}, {"bundles.json", R"({"bundles": {"A": {"dependencies": ["Z"]}}})"}},
         "unknown bundle \"Z\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c is a reference into the array, so subtracting the array's start gives its index and
        // the folders become src-0 to src-8. A copy in the loop would break this. Separate folders
        // keep the files of one case out of the next.
        fs::path src = m_Dir / ("src-" + std::to_string(&c - cases));
        for (auto& [file, data] : c.files) WriteFile(src / file, data);
        Packed p = PackBundles(src, m_Dir / "out-bad");
        EXPECT_NE(p.status, 0);
        EXPECT_NE(p.output.find(c.message), std::string::npos) << p.output;
    }
}

TEST_F(MirtoPackBundlesTest, InspectListsAssetsTypesAndSizes) {
    ASSERT_EQ(PackBundles(MIRTO_SAMPLE_BUNDLES_SRC, m_Dir / "out").status, 0);
    Packed p = Pack({"inspect", (m_Dir / "out/gameres/hall.unity3d").string()});
    EXPECT_EQ(p.status, 0);
    // The six are the names that the sample test looks up in the same bundle: two for Lobby, bg,
    // icons and the two buttons.
    EXPECT_NE(p.output.find("bundle Hall (6 assets)"), std::string::npos) << p.output;
    // Matches the column spacing and the number exactly, so a new layout of the listing or another
    // bg.jpg in the sample means a new string here.
    EXPECT_NE(p.output.find("bg                              texture   1049        bg.jpg"), std::string::npos)
        << p.output;
    EXPECT_NE(p.output.find("(sprite of icons)"), std::string::npos) << p.output;
    // A file that is no bundle must end in a failing status and a message that names the file.
    WriteFile(m_Dir / "junk.unity3d", "not a bundle at all");
    Packed bad = Pack({"inspect", (m_Dir / "junk.unity3d").string()});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.output.find("junk.unity3d"), std::string::npos) << bad.output;
}

TEST_F(MirtoPackBundlesTest, FontsWithTheirPagesAudioAndTextKeepTheirBytes) {
    fs::path src = m_Dir / "src";
    // The description lists page 1 before page 0, so the later check on Pages()[0] can tell
    // sorting by id from keeping the order of the lines.
    WriteFile(src / "Fonts/Digits.fnt",
              "info face=\"Digits\" size=32\ncommon lineHeight=32 pages=2\n"
              "page id=1 file=\"Digits_1.png\"\npage id=0 file=\"Digits_0.png\"\nchars count=0\n");
    // The two pages differ in size so that the width tells them apart: 4 can only be Digits_1.png.
    WriteFile(src / "Fonts/Digits_0.png", Png(8, 8));
    WriteFile(src / "Fonts/Digits_1.png", Png(4, 4));
    // The length is passed because the data starts with a zero byte, where a plain C string would
    // end at once. Four leading bytes and nine of "ttf-bytes" make the 13 that SourceBytes must
    // return.
    WriteFile(src / "Fonts/Sans.ttf", std::string("\0\1\0\0ttf-bytes", 13));
    // The content is not real audio; packing it must keep the bytes as they are, and the encoding
    // is still reported as Ogg.
    WriteFile(src / "Fonts/click.ogg", "OggS-not-really");
    WriteFile(src / "Fonts/rules.bytes", std::string("\xff\x00binary", 8));
    ASSERT_EQ(PackBundles(src, m_Dir / "out").status, 0);
    auto bundle = AssetBundle::LoadFromFile((m_Dir / "out/gameres/fonts.unity3d").string());
    ASSERT_TRUE(bundle);
    auto digits = bundle->LoadAsset<Font>("Digits");
    ASSERT_TRUE(digits);
    EXPECT_TRUE(digits->IsBitmapFont());
    ASSERT_EQ(digits->Pages().size(), 2u);
    EXPECT_EQ(digits->Pages()[0].file, "Digits_0.png") << "in page order";
    EXPECT_EQ(digits->FindPage("Digits_1.png")->Width(), 4);
    auto sans = bundle->LoadAsset<Font>("Sans");
    ASSERT_TRUE(sans);
    EXPECT_EQ(sans->Format(), FontFormat::TrueType);
    EXPECT_EQ(sans->SourceBytes().size(), 13u);
    auto click = bundle->LoadAsset<AudioClip>("click");
    ASSERT_TRUE(click);
    EXPECT_EQ(click->Encoding(), AudioEncoding::Ogg);
    EXPECT_EQ(std::string(click->Bytes().begin(), click->Bytes().end()), "OggS-not-really");
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("rules")->Bytes(), std::string("\xff\x00binary", 8));

    // Added only after the good pack, as it makes the whole source fail: its page names a picture
    // that does not exist, and the message must name that picture.
    WriteFile(src / "Fonts/Broken.fnt", "page id=0 file=\"Missing.png\"\n");
    Packed bad = PackBundles(src, m_Dir / "out2");
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.output.find("Missing.png"), std::string::npos) << bad.output;
}

TEST_F(MirtoPackBundlesTest, SkeletonDescriptionsAreSkeletonAssetsAndPlainJsonStaysText) {
    fs::path src = m_Dir / "src";
    // The double ending .skeleton.json selects the skeleton type and is dropped whole, giving the
    // name "coin". coin_table.json ends in plain .json and stays text, although it lies in the
    // same folder and its name begins alike.
    WriteFile(src / "Fx/coin.skeleton.json", ReadFile(fs::path(MIRTO_SAMPLE_BUNDLES_SRC) / "Promo/coin.skeleton.json"));
    WriteFile(src / "Fx/coin_table.json", R"({"not": "a skeleton"})");
    ASSERT_EQ(PackBundles(src, m_Dir / "out").status, 0);
    auto bundle = AssetBundle::LoadFromFile((m_Dir / "out/gameres/fx.unity3d").string());
    ASSERT_TRUE(bundle);
    auto coin = bundle->LoadAsset<SkeletonAsset>("coin");
    ASSERT_TRUE(coin);
    // Checked before the counts because they reach through this pointer.
    ASSERT_TRUE(coin->Data());
    EXPECT_EQ(coin->Data()->bones.size(), 3u);
    EXPECT_EQ(coin->Data()->animations.size(), 2u);
    EXPECT_TRUE(bundle->LoadAsset<TextAsset>("coin_table")) << "a plain .json stays a text asset";
    EXPECT_FALSE(bundle->LoadAsset<TextAsset>("coin")) << "the skeleton is not also a text asset";
}
