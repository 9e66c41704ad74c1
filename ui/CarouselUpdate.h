// The marketing banner: shows six lines of text and six images in turn, text k with image k,
// changing every 3 seconds of game time from its first frame for as long as it lives. Index is the
// number (1 to 6) of the entry shown next; a timer call with Index outside 1..7 or too few images
// fails with an error before Index advances, and so does every later call.
// Thread rule: main thread only. Lifetime: a component of the banner's object; the timer ends with it.
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/Sprite.h"
#include "engine/scene/Component.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

#include <map>
#include <string>
#include <vector>

class CarouselUpdate : public engine::Cloneable<CarouselUpdate> {
public:
    static constexpr double PERIOD_SECONDS = 3.0;
    static constexpr int ENTRIES = 6;

    CarouselUpdate();

    int Index = 1;
    engine::WeakRef<engine::Text> txt_lunbo;
    engine::WeakRef<engine::Image> lunboImage;
    // The banner images; image k belongs to text k.
    std::vector<engine::AssetRef<engine::Sprite>> uu;

    static void RegisterType();

protected:
    void OnStart() override;

private:
    void CarouselUpdateDeno();

    template <int K>
    engine::AssetRef<engine::Sprite> Image() const {
        return K < static_cast<int>(uu.size()) ? uu[K] : engine::AssetRef<engine::Sprite>();
    }
    template <int K>
    void SetImage(engine::AssetRef<engine::Sprite> sprite) {
        if (uu.size() <= static_cast<size_t>(K)) uu.resize(K + 1);
        uu[K] = std::move(sprite);
    }

    std::map<int, std::string> hit;
};
