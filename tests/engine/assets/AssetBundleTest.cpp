/*
 * Checks AssetBundle against ZIP archives built in memory, so no bundle files have to be kept
 * beside the tests. HallBundle packs an index, bundle.json, together with the entries it names;
 * tests pass their own index, swap the size of one entry or damage the finished bytes. Opening
 * checks the archive and its index, while an entry's data is read and verified only when an asset
 * is looked up, so some faults give no bundle and others only an empty reference. Failures are
 * reported through the log, which the tests capture to compare the reason.
 */
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BuiltinResources.h"
#include "engine/assets/ByteSource.h"
#include "engine/assets/PngCodec.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "engine/core/LogSinks.h"
#include "engine/runtime/Engine.h"
#include "tools/zip/ZipArchiveWriter.h"

#include "ScratchDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// The pixel buffer holds four bytes for each pixel, so 8 by 4 takes 128 bytes, filled with 77. The
// cast comes first so that the product is computed in size_t rather than int.
std::vector<uint8_t> Png(int w, int h) {
    return PngCodec::Encode(w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 77));
}

// A bundle "Hall": texture "icons", sprite "ok" cut from it, texts "rules" and "big".
std::vector<uint8_t> HallBundle(std::string index = {}, size_t bigText = 1000) {
    // An empty index means the standard one, so a test can write HallBundle({}, BIG) to change
    // only the size of "big". A replaced index still gets the same three entries beside it,
    // whether it names them or not.
    if (index.empty())
        index = R"({"format": 1, "bundle": "Hall", "assets": [
          {"name": "icons", "type": "texture", "entry": "icons.png"},
          {"name": "ok", "type": "sprite", "texture": "icons", "rect": [0, 0, 4, 4], "pivot": [0.5, 0], "border": [1, 1, 1, 1]},
          {"name": "rules", "type": "text", "entry": "../../rules.txt"},
          {"name": "big", "type": "text", "entry": "big.bytes"}]})";
    ZipArchiveWriter zip;
    zip.Add("bundle.json", index);
    zip.Add("icons.png", Png(8, 4), ZipCompression::Store);
    // Stored without compression, so the text stands in the archive byte for byte and the damage
    // test can find and alter it. The name climbs out of its folder on purpose: it has to work as
    // a plain look-up key.
    zip.Add("../../rules.txt", std::string("no cheating"), ZipCompression::Store);
    zip.Add("big.bytes", testsupport::Pattern(bigText), ZipCompression::Store);
    return zip.Finish();
}

// A source in memory that adds up the bytes successfully read from it, which shows how much of a
// bundle each step touches.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(std::vector<uint8_t> bytes) : ByteSource("counting"), m_Bytes(std::move(bytes)) {}
    uint64_t Size() const override { return m_Bytes.size(); }
    void ReadAt(uint64_t offset, void* out, size_t size) const override {
        if (offset + size > m_Bytes.size()) throw std::runtime_error("past the end");
        std::memcpy(out, m_Bytes.data() + offset, size);
        *m_Read += size;
    }
    // Shared because the bundle takes ownership of the source: a test copies this pointer first
    // and can go on reading the count. Being a pointer, it also lets the const ReadAt change the
    // total.
    std::shared_ptr<uint64_t> m_Read = std::make_shared<uint64_t>(0);

private:
    std::vector<uint8_t> m_Bytes;
};

} // namespace

TEST(AssetBundle, LooksAssetsUpByNameAndTypeFromFileAndMemory) {
    testsupport::ScratchDir dir;
    auto bytes = HallBundle();
    testsupport::WriteFile(dir / "hall.unity3d", std::string(bytes.begin(), bytes.end()));
    auto fromFile = AssetBundle::LoadFromFile((dir / "hall.unity3d").string());
    auto fromMemory = AssetBundle::LoadFromMemory(HallBundle(), "hall bytes");
    // Both ways of loading must give the same answers. The null check stands before Source() is
    // called, and the trace then tells which of the two bundles failed.
    for (AssetBundle* b : {fromFile.get(), fromMemory.get()}) {
        ASSERT_NE(b, nullptr);
        SCOPED_TRACE(b->Source());
        EXPECT_EQ(b->Name(), "Hall");
        // The names come in the order of the index.
        EXPECT_EQ(b->GetAllAssetNames(), (std::vector<std::string>{"icons", "ok", "rules", "big"}));
        auto ok = b->LoadAsset<Sprite>("ok");
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->GetTexture()->Width(), 8);
        EXPECT_EQ(ok->Border(), Vector4(1, 1, 1, 1));
        EXPECT_EQ(ok->Bundle(), b);
        EXPECT_EQ(b->LoadAsset<Texture>("icons").Get(), ok->GetTexture()) << "one object per asset";
        EXPECT_EQ(b->LoadAsset<TextAsset>("rules")->Text(), "no cheating") << "entry names are only names";
        // "ok" exists, but as a sprite: the requested type has to match the asset's own type, and
        // the texture the sprite is cut from is not handed out in its place.
        EXPECT_FALSE(b->LoadAsset<Texture>("ok"));
        EXPECT_FALSE(b->LoadAsset("nothing"));
        EXPECT_TRUE(b->LoadAsset("ok")) << "any type";
        EXPECT_EQ(b->LoadAllAssets<TextAsset>().size(), 2u);
    }
    // Loading "rules" must not have unpacked the entry to where its name points, seen from the
    // scratch folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "../../rules.txt"));
}

TEST(AssetBundle, OpeningReadsTheDirectoryAndALookUpOnlyItsEntry) {
    const size_t BIG = 4u << 20;
    auto source = std::make_unique<CountingSource>(HallBundle({}, BIG));
    // The counter is copied out before the source is moved into Open, as the local pointer is null
    // afterwards.
    auto read = source->m_Read;
    auto bundle = AssetBundle::Open(std::move(source));
    // The limit lies far below the 4 MiB of "big", so reading that entry on opening would break
    // it.
    EXPECT_LT(*read, 70000u) << "opening must not read the entries";
    uint64_t before = *read;
    ASSERT_TRUE(bundle->LoadAsset<TextAsset>("rules"));
    // "rules" is 11 stored bytes, which leaves at most 188 for whatever else the look-up reads,
    // such as headers.
    EXPECT_LT(*read - before, 200u);
    ASSERT_TRUE(bundle->LoadAsset<TextAsset>("big"));
    // "big" is stored, so its full size has to pass through the source. The count still starts at
    // the value before "rules", whose few bytes are included.
    EXPECT_GE(*read - before, BIG);
}

TEST(AssetBundle, DamagedBytesGiveNoBundleAndALoggedReason) {
    auto good = HallBundle();
    auto withIndex = [](const std::string& index) { return HallBundle(index); };
    // 200 brackets that are never closed. The text is broken JSON as well, so the expected reason
    // also shows that the depth limit strikes before the parser reaches the missing end.
    std::string deep = R"({"format": 1, "bundle": "H", "assets": [{"x": )" + std::string(200, '[');
    // Each case pairs damaged bytes with a part of the message that must be logged. The cases go
    // from the archive itself, through a missing or unreadable index, to an index that parses but
    // breaks a rule.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a valid ZIP"},
        {"not a zip", std::vector<uint8_t>(5000, 'x'), "not a valid ZIP"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
         "not a valid ZIP"},
        {"cut inside the directory", std::vector<uint8_t>(good.begin(), good.end() - 30), "not a valid ZIP"},
        {"no index",
         [] {
             // A sound archive, so that the failure comes from the missing index and not from the
             // ZIP check.
             ZipArchiveWriter z;
             z.Add("a.txt", std::string("a"));
             return z.Finish();
         }(),
         "no bundle.json"},
        {"index not json", withIndex("{nope"), "not valid JSON"},
        {"index too deep", withIndex(deep), "nested deeper"},
        {"duplicate name and type",
         withIndex(
             R"({"format": 1, "bundle": "H", "assets": [{"name": "a", "type": "text", "entry": "big.bytes"}, {"name": "a", "type": "text", "entry": "big.bytes"}]})"),
         "listed twice"},
        {"missing entry",
         withIndex(R"({"format": 1, "bundle": "H", "assets": [{"name": "a", "type": "text", "entry": "gone.txt"}]})"),
         "missing entry"},
        {"sprite without texture",
         withIndex(
             R"({"format": 1, "bundle": "H", "assets": [{"name": "s", "type": "sprite", "texture": "t", "rect": [0, 0, 1, 1]}]})"),
         "texture the bundle lacks"},
        {"sprite without rect",
         withIndex(R"({"format": 1, "bundle": "H", "assets": [{"name": "s", "type": "sprite", "texture": "icons"}]})"),
         "has no \"rect\""},
        {"unknown type",
         withIndex(R"({"format": 1, "bundle": "H", "assets": [{"name": "a", "type": "video", "entry": "big.bytes"}]})"),
         "unknown type"},
        {"future format", withIndex(R"({"format": 2, "bundle": "H", "assets": []})"), "unsupported format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that a message from an earlier one cannot satisfy the
        // checks. The source name carries the case's name and must appear in the log too.
        ScopedLogCapture log;
        EXPECT_EQ(AssetBundle::LoadFromMemory(c.bytes, std::string("src-") + c.name), nullptr);
        EXPECT_TRUE(log->Contains(LogLevel::Error, std::string("src-") + c.name));
        EXPECT_TRUE(log->Contains(LogLevel::Error, c.reason))
            << (log->Records().empty() ? "" : log->Records()[0].message);
    }
    ScopedLogCapture log;
    EXPECT_EQ(AssetBundle::LoadFromFile("/nonexistent/bundle.unity3d"), nullptr);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "/nonexistent/bundle.unity3d"));
}

TEST(AssetBundle, SpriteRectanglesAreKeptInsideTheirTexture) {
    auto bundle = AssetBundle::LoadFromMemory(HallBundle(R"({"format": 1, "bundle": "H", "assets": [
        {"name": "icons", "type": "texture", "entry": "icons.png"},
        {"name": "wide", "type": "sprite", "texture": "icons", "rect": [6, -2, 100, 5]}]})"),
                                              "hall");
    ASSERT_TRUE(bundle);
    // The capture starts after the bundle is open: the rectangle is cut, and the warning logged,
    // at the look-up.
    ScopedLogCapture log;
    auto wide = bundle->LoadAsset<Sprite>("wide");
    ASSERT_TRUE(wide);
    // Across, 6 to 106 is cut at the width 8, leaving 2. Down, -2 to 3 is cut at 0, leaving 3. The
    // sprite is still usable, hence a warning and no error.
    EXPECT_EQ(wide->GetRect(), Rect(6, 0, 2, 3));
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "\"wide\" reaches outside its 8x4 texture"));
}

TEST(AssetBundle, ADamagedEntryFailsOnlyItsOwnLookUp) {
    auto bytes = HallBundle();
    std::string s(bytes.begin(), bytes.end());
    size_t at = s.find("no cheating");
    ASSERT_NE(at, std::string::npos);
    // Flips one bit, turning the "n" into "N". The length and the directory stay intact, so the
    // bundle opens and only the checksum of this entry gives the damage away.
    bytes[at] ^= 0x20;
    auto bundle = AssetBundle::LoadFromMemory(bytes, "hall");
    ASSERT_TRUE(bundle);
    ScopedLogCapture log;
    EXPECT_FALSE(bundle->LoadAsset<TextAsset>("rules"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "checksum mismatch"));

    // A deflated entry whose directory record claims 400 MiB: refused without allocating it.
    ZipArchiveWriter zip;
    zip.Add(
        "bundle.json",
        std::string(R"({"format": 1, "bundle": "H", "assets": [{"name": "t", "type": "text", "entry": "t.txt"}]})"));
    zip.Add("t.txt", testsupport::Pattern(5000));
    auto liar = zip.Finish();
    std::string raw(liar.begin(), liar.end());
    // The last directory record belongs to t.txt, the entry added last, so the search runs from
    // the end.
    size_t central = raw.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    uint32_t claimed = 400u << 20;
    // Overwrites the record's uncompressed size, a little-endian field 24 bytes into it. 400 MiB
    // is 0x19000000, so the bytes become 00 00 00 19.
    for (int i = 0; i < 4; ++i) liar[central + 24 + i] = static_cast<uint8_t>(claimed >> (8 * i));
    auto lying = AssetBundle::LoadFromMemory(liar, "liar");
    ASSERT_TRUE(lying);
    EXPECT_FALSE(lying->LoadAsset<TextAsset>("t"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "declared size does not fit"));
    // Without this, the messages of the first attempt would satisfy the checks below. A failed
    // look-up has to fail and report again when repeated, while "ok" from the same bundle still
    // loads.
    log->Clear();
    EXPECT_FALSE(bundle->LoadAsset<TextAsset>("rules"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "\"rules\" cannot be loaded"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "checksum mismatch"));
    EXPECT_TRUE(bundle->LoadAsset<Sprite>("ok"));
}

// Unload(true) destroys assets even while references hold them, and those references then test as
// empty. Unload(false) leaves them alive until a sweep finds them unheld. The engine is declared
// first and so outlives the bundle and the references.
TEST(AssetBundle, UnloadEitherDestroysItsAssetsOrLeavesThemToUnloadUnusedAssets) {
    Engine engine(std::make_shared<ManualClock>());
    auto bundle = AssetBundle::LoadFromMemory(HallBundle(), "hall");
    AssetRef<Sprite> ok = bundle->LoadAsset<Sprite>("ok");
    AssetRef<TextAsset> rules = bundle->LoadAsset<TextAsset>("rules");
    bundle->Unload(true);
    EXPECT_FALSE(ok) << "destroyed with the bundle";
    EXPECT_FALSE(rules);
    EXPECT_FALSE(bundle->LoadAsset<TextAsset>("rules")) << "an unloaded bundle finds nothing";

    bundle = AssetBundle::LoadFromMemory(HallBundle(), "hall");
    ok = bundle->LoadAsset<Sprite>("ok");
    WeakRef<Texture> texture = ok->GetTexture();
    // The strong reference is a temporary that ends with this statement, so from here on only the
    // weak one knows the text.
    WeakRef<TextAsset> unheld = bundle->LoadAsset<TextAsset>("rules").Get();
    bundle->Unload(false);
    bundle.reset();
    ASSERT_TRUE(ok) << "kept alive without its bundle";
    EXPECT_EQ(ok->Bundle(), nullptr);
    EXPECT_TRUE(texture);

    auto op = engine.GetService<BuiltinResources>().UnloadUnusedAssets();
    EXPECT_FALSE(op->IsDone()) << "asynchronous: runs in a later frame";
    engine.RunFrame();
    ASSERT_TRUE(op->IsDone());
    EXPECT_FALSE(unheld) << "nothing held the text";
    EXPECT_TRUE(ok && texture) << "the sprite is held and holds its texture";

    // The sprite was the texture's last holder, so a single sweep has to free the whole chain, not
    // just the sprite.
    ok.Reset();
    engine.GetService<BuiltinResources>().UnloadUnusedAssets();
    engine.RunFrame();
    EXPECT_FALSE(texture) << "freed once its sprite went";
}
