/*
 * Checks a banner that changes its text and picture together every three seconds, driven by a
 * manual clock. The fixture builds a banner with a text, an image and six sprites and connects
 * them to the carousel. One test follows more than a full round of entries. The other builds a
 * second, incomplete banner for each case and checks that a failing call reports its error and
 * leaves Index where it was.
 */
#include "ui/CarouselUpdate.h"

#include "engine/assets/Texture.h"
#include "engine/core/LogSinks.h"
#include "engine/ui/UiTestFixture.h"

#include <memory>
#include <string>
#include <vector>

using namespace engine;

namespace {

class CarouselUpdateTest : public uitest::UiTest {
protected:
    CarouselUpdateTest() {
        for (int i = 0; i < 6; ++i)
            sprites.push_back(std::make_unique<Sprite>("banner" + std::to_string(i + 1), AssetRef<Texture>(&texture),
                                                       Rect{0, 0, 8, 8}));
        GameObject& banner = Widget("Banner", {800, 300});
        text = &Widget("Text", {800, 60}, &banner).AddComponent<Text>();
        text->SetText("before");
        image = &Widget("Image", {800, 240}, &banner).AddComponent<Image>();
        carousel = &banner.AddComponent<CarouselUpdate>();
        carousel->txt_lunbo = text;
        carousel->lunboImage = image;
        // The array counts from 0 but Index counts from 1: entry 1 shows uu[0], entry 6 shows
        // uu[5].
        for (int i = 0; i < 6; ++i)
            carousel->uu[static_cast<size_t>(i)] = AssetRef<Sprite>(sprites[static_cast<size_t>(i)].get());
    }

    // The number of the banner image shown (1 to 6), 0 for none.
    int ShownImage() const {
        // Compares addresses, so a sprite with equal contents that is not one of the fixture's own
        // counts as none.
        for (size_t i = 0; i < sprites.size(); ++i)
            if (image->GetSprite() == sprites[i].get()) return static_cast<int>(i) + 1;
        return 0;
    }

    // Declared before the sprites, which refer to it, so that it is destroyed after them.
    Texture texture{"banners", 8, 8, std::vector<uint8_t>(8 * 8 * 4, 255)};
    std::vector<std::unique_ptr<Sprite>> sprites;
    Text* text = nullptr;
    Image* image = nullptr;
    CarouselUpdate* carousel = nullptr;
};

} // namespace

TEST_F(CarouselUpdateTest, ShowsTheNextEntryAtOnceAndThenEveryThreeSeconds) {
    struct Expected {
        int second;
        const char* text;
        int image;
    };
    // Seconds 2 and 17 lie one frame before a change and prove that it does not come early; 18 is
    // the wrap from entry 6 back to entry 1.
    const Expected timeline[] = {
        {0, "Easy, instant withdrawal", 1},
        {2, "Easy, instant withdrawal", 1},
        {3, "No Bot certified assuring only genuine players", 2},
        {6, "Trusted by 2.5 crore player", 3},
        {9, "24 x 7 customer support in 6 languages", 4},
        {12, "Powered by a 3-tier player safety mechanism", 5},
        {15, "Rewards on every add cash", 6},
        {17, "Rewards on every add cash", 6},
        {18, "Easy, instant withdrawal", 1},
        {21, "No Bot certified assuring only genuine players", 2},
    };
    // Carried from one row to the next, so the clock runs on through the whole timeline.
    int second = 0;
    engine.RunFrame();
    for (const Expected& e : timeline) {
        SCOPED_TRACE(e.second);
        // One frame per second of the manual clock.
        for (; second < e.second; ++second) {
            clock->Advance(1.0);
            engine.RunFrame();
        }
        EXPECT_EQ(text->GetText(), e.text);
        EXPECT_EQ(ShownImage(), e.image);
    }
    // Calls at 0, 3, ... 21 seconds make eight: entries 1 to 6, then 1 and 2. Index names the
    // entry to show next, hence 3.
    EXPECT_EQ(carousel->Index, 3);
}

TEST_F(CarouselUpdateTest, ACallWithoutItsTextOrImageFailsBeforeIndexAdvancesEveryTime) {
    struct Case {
        const char* name;
        int index;
        size_t images;
        bool withText;
        const char* error;
        const char* textAfter;
    };
    // Entries run from 1 to 6, so 0, 8 and -1 fail at the text lookup, before either widget is
    // touched.
    const Case cases[] = {
        {"index 0", 0, 6, true, "CarouselUpdate: no banner text for entry 0", "before"},
        {"index 8", 8, 6, true, "CarouselUpdate: no banner text for entry 8", "before"},
        {"negative index", -1, 6, true, "CarouselUpdate: no banner text for entry -1", "before"},
        // The text changes, then the image is missing.
        {"three images", 4, 3, true, "CarouselUpdate: no banner image for entry 4 (3 images)",
         "24 x 7 customer support in 6 languages"},
        {"no text widget", 1, 6, false, "txt_lunbo is not set", "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject& banner = Widget("Other", {800, 300});
        Text& t = Widget("Text", {800, 60}, &banner).AddComponent<Text>();
        t.SetText("before");
        Image& img = Widget("Image", {800, 240}, &banner).AddComponent<Image>();
        auto& other = banner.AddComponent<CarouselUpdate>();
        other.Index = c.index;
        if (c.withText) other.txt_lunbo = &t;
        other.lunboImage = &img;
        // With three images, entry 4 would need uu[3], which is past the end.
        other.uu.resize(c.images);
        ScopedLogCapture logs;
        engine.RunFrame();
        clock->Advance(3.0);
        engine.RunFrame();
        // The fixture's own carousel runs in these frames too, but it has its text, image and
        // sprites, so the errors counted here come from the second banner. Because Index stays
        // put, the repeated call fails with the same message.
        EXPECT_EQ((*logs).Count(LogLevel::Error, c.error), 2u) << "the first call and the one 3 seconds later";
        EXPECT_EQ(other.Index, c.index);
        EXPECT_EQ(t.GetText(), c.textAfter);
        EXPECT_EQ(img.GetSprite(), nullptr);
        GameObject::Destroy(&banner);
    }
}
