#include "RegistryFixture.h"

#include "Core/assets/ResourceManagerLuaBindings.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaRuntime.h"
#include "engine/hotcode/LuaSceneComponent.h"
#include "engine/hotcode/LuaSceneObject.h"

#include "engine/ui/Canvas.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"

#include "TestServer.h"

using assettest::RegistryTest;
using engine::LogLevel;

namespace {

// An empty component that serves as Utils::MainBehaviour, the host of the fetch routines, so that
// tests can count or stop them.
struct Host : engine::Component {};

// Adds a server with one image, a canvas and the routine host to the registry fixture. Base class
// members are built first, so the engine already exists when the canvas and the host are created
// by the initializers here.
class RemoteImagesTest : public RegistryTest {
protected:
    testsupport::TestServer server;
    engine::GameObject& canvas = engine::GameObject::Create("canvas");
    Host& host = canvas.AddComponent<Host>();

    void SetUp() override {
        // Has to run first: it resets GameConfig, which would otherwise wipe the download address
        // set below.
        RegistryTest::SetUp();
        canvas.AddComponent<engine::Canvas>();
        Utils::MainBehaviour = &host;
        GameConfig::DownloadActiveUrl = server.Url("/active/");
        auto png = assettest::Png(12, 6);
        // The image bytes are captured by value because the handler runs after SetUp has returned.
        // Other names have no handler, and a request for one, such as absent.png, ends in a 404.
        server.Handle("GET", "/active/banner.png", [png](const testsupport::HttpRequest&) {
            return testsupport::HttpResponse{
                200, {}, {{"Content-Type", "image/png"}}, std::string(png.begin(), png.end())};
        });
    }
    engine::RawImage& Widget(const std::string& name) {
        return engine::GameObject::Create(name, &canvas).AddComponent<engine::RawImage>();
    }
    // Runs frames until the manager counts no fetch in flight. A failed fetch ends the wait as
    // well, so true means that the fetches are over, not that an image arrived.
    bool RunUntilFetched() {
        return RunUntil([&] { return Rm().ImageFetchesInFlight() == 0; });
    }
};

} // namespace

TEST_F(RemoteImagesTest, FirstRequestFetchesAndSizesTheWidgetThenTheCacheServesWithinTheCall) {
    const std::string url = server.Url("/active/banner.png");
    auto& first = Widget("first");
    Rm().DownloadActiveRawImage(&first, "banner.png");
    // Both outcomes of the cache lookup are logged at error level: this text marks a miss, and the
    // one expected for the second widget marks a hit.
    EXPECT_TRUE(log->Contains(LogLevel::Error, "字典没有"));
    EXPECT_FALSE(first.GetTexture()) << "nothing new before the fetch completes";
    ASSERT_TRUE(RunUntilFetched());
    ASSERT_TRUE(first.GetTexture());
    // The cache is keyed by the full address, not by the file name given in the request.
    EXPECT_EQ(first.GetTexture(), ResourceManager::DownloadRawImage.Find(url)) << "one decoded object";
    EXPECT_EQ(first.GetGameObject().GetComponent<engine::RectTransform>()->SizeDelta(), engine::Vector2(12, 6));
    EXPECT_EQ(log->Count(LogLevel::Info, "Image downloaded and set successfully."), 1u);

    auto& second = Widget("second");
    // A size unlike the image's 12 by 6 shows which path was taken: a fetch resizes the widget,
    // while a cache hit assigns the texture and leaves 100 by 100 alone.
    second.GetGameObject().GetComponent<engine::RectTransform>()->SetSizeDelta({100, 100});
    Rm().DownloadActiveRawImage(&second, "banner.png");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "字典有"));
    EXPECT_EQ(second.GetTexture(), first.GetTexture());
    EXPECT_EQ(second.GetGameObject().GetComponent<engine::RectTransform>()->SizeDelta(), engine::Vector2(100, 100))
        << "size unchanged";
    EXPECT_EQ(server.RequestCount("/active/banner.png"), 1);
}

TEST_F(RemoteImagesTest, AFailedFetchIsLoggedPerWidgetAndFetchedAgainLater) {
    auto& a = Widget("a");
    auto& b = Widget("b");
    Rm().DownloadActiveRawImage(&a, "absent.png");
    Rm().DownloadActiveRawImage(&b, "absent.png");
    ASSERT_TRUE(RunUntilFetched());
    // Two widgets asked for the same image, and the failure is reported for each of them.
    EXPECT_EQ(log->Count(LogLevel::Info, "Failed to download image: "), 2u);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "404"));
    EXPECT_FALSE(a.GetTexture());
    EXPECT_EQ(ResourceManager::DownloadRawImage.Count(), 0u);
    Rm().DownloadActiveRawImage(&a, "absent.png");
    ASSERT_TRUE(RunUntilFetched());
    // One request for the pair and one for the retry. The failure left nothing in the cache, so
    // asking again goes back to the server.
    EXPECT_EQ(server.RequestCount("/active/absent.png"), 2);
}

TEST_F(RemoteImagesTest, TwoWidgetsAskingMeanwhileShareOneFetchAndEachGetsTheImage) {
    auto& a = Widget("a");
    auto& b = Widget("b");
    Rm().DownloadActiveRawImage(&a, "banner.png");
    Rm().DownloadActiveRawImage(&b, "banner.png");
    // The second call comes while the first fetch is still open, so it misses the cache too; it
    // joins that fetch instead of starting another, hence one request on the server.
    EXPECT_EQ(log->Count(LogLevel::Error, "字典没有"), 2u);
    ASSERT_TRUE(RunUntilFetched());
    EXPECT_EQ(server.RequestCount("/active/banner.png"), 1);
    ASSERT_TRUE(a.GetTexture());
    EXPECT_EQ(a.GetTexture(), b.GetTexture());
    EXPECT_EQ(b.GetGameObject().GetComponent<engine::RectTransform>()->SizeDelta(), engine::Vector2(12, 6));
    EXPECT_EQ(log->Count(LogLevel::Info, "Image downloaded and set successfully."), 2u);
    // Once the images are delivered, no routine may be left on the host.
    EXPECT_EQ(host.RoutineCount(), 0u);
}

TEST_F(RemoteImagesTest, WithoutAHostNothingIsLeftMarkedAsFetching) {
    Utils::MainBehaviour = nullptr;
    auto& a = Widget("a");
    EXPECT_THROW(Rm().DownloadActiveRawImage(&a, "banner.png"), engine::MissingReferenceError);
    // The mark must be undone when the routine cannot start. Requests join a fetch that is marked
    // as running, so a stale mark would leave later ones waiting for an image that nobody fetches.
    EXPECT_EQ(Rm().ImageFetchesInFlight(), 0u);
    // A host destroyed mid-fetch stops the routine, which clears its mark too.
    Utils::MainBehaviour = &host;
    Rm().DownloadActiveRawImage(&a, "banner.png");
    EXPECT_EQ(Rm().ImageFetchesInFlight(), 1u);
    // No frame has run since the request, so the fetch is certainly unfinished when its routine is
    // stopped.
    host.StopAllRoutines();
    EXPECT_EQ(Rm().ImageFetchesInFlight(), 0u);
}

TEST(RemoteImageCache, OldestEntriesLeaveOnceTheBoundIsPassed) {
    engine::Engine engine{std::make_shared<engine::ManualClock>()};
    // The bound of two entries is the one that gets passed here. The other, 1u << 20 or 1048576,
    // is far above the three textures' 2 * 2 * 4 = 16 bytes each.
    RemoteImageCache cache(2, 1u << 20);
    auto texture = [](const char* name) {
        return std::make_unique<engine::Texture>(name, 2, 2, std::vector<uint8_t>(16, 1));
    };
    engine::Texture& first = cache.Insert("a", texture("a"));
    // A reference held outside the cache, in the role of a widget. Inserting "c" makes three
    // entries where two are allowed, so "a", the oldest, is dropped from the cache.
    engine::AssetRef<engine::Texture> shown(&first);
    cache.Insert("b", texture("b"));
    cache.Insert("c", texture("c"));
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_FALSE(cache.Find("a"));
    EXPECT_TRUE(shown) << "a widget still showing an evicted texture keeps it";
    EXPECT_TRUE(cache.Find("c"));
}

// The script's form: the widget's handle, or its object's, and refusals naming the call.
TEST_F(RemoteImagesTest, AScriptShowsAnImageInTheRawImageOrTheObjectItHolds) {
    ResourceManagerLuaBindings::Register();
    engine::LuaRuntime lua("test.bytes");
    engine::LuaBindings::ApplyAll(lua);
    auto& byWidget = Widget("byWidget");
    auto& byObject = Widget("byObject");
    engine::GameObject& bare = engine::GameObject::Create("bare", &canvas);
    lua.SetFunction("Host.Widgets", [&](const engine::LuaValues&) {
        return engine::LuaValues{engine::LuaSceneComponent::Of(&byWidget),
                                 engine::LuaSceneObject::Of(&byObject.GetGameObject()),
                                 engine::LuaSceneObject::Of(&bare)};
    });
    lua.Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", R"(
        local C = {}
        local rm = ResourceManager.Instance
        function C.Show()
            local widget, object = Host.Widgets()
            rm:DownloadActiveRawImage(widget, "banner.png")
            rm:DownloadActiveRawImage(object, "banner.png")
        end
        function C.Bare() local _, _, bare = Host.Widgets() rm:DownloadActiveRawImage(bare, "banner.png") end
        function C.Nil() rm:DownloadActiveRawImage(nil, "banner.png") end
        function C.NoUrl() rm:DownloadActiveRawImage(Host.Widgets(), 3) end
        return { C = C }
    )"}}),
                                             "t"));
    lua.CallStatic("C", "Show");
    ASSERT_TRUE(RunUntilFetched());
    EXPECT_TRUE(byWidget.GetTexture());
    EXPECT_EQ(byObject.GetTexture(), byWidget.GetTexture());
    EXPECT_EQ(server.RequestCount("/active/banner.png"), 1);

    const struct {
        const char* method;
        const char* error;
    } cases[] = {
        {"Bare", "DownloadActiveRawImage takes a RawImage or a GameObject with one"},
        {"Nil", "DownloadActiveRawImage: argument 1 must be a RawImage"},
        {"NoUrl", "DownloadActiveRawImage: argument 2 must be a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        try {
            lua.CallStatic("C", c.method);
            ADD_FAILURE() << "accepted";
        } catch (const engine::LuaError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}
