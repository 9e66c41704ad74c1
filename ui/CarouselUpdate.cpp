/*
 * Cycles a banner through its entries with a repeating timer. The constructor fixes the texts and
 * makes one empty image slot per entry, and the registered fields let a template fill the slots.
 * OnStart starts the timer, and each tick shows the entry at Index and then advances it.
 */
#include "ui/CarouselUpdate.h"

#include "engine/assets/ComponentRegistry.h"

#include <stdexcept>

CarouselUpdate::CarouselUpdate()
    : uu(ENTRIES), hit{{1, "Easy, instant withdrawal"},
                       {2, "No Bot certified assuring only genuine players"},
                       {3, "Trusted by 2.5 crore player"},
                       {4, "24 x 7 customer support in 6 languages"},
                       {5, "Powered by a 3-tier player safety mechanism"},
                       {6, "Rewards on every add cash"}} {}

void CarouselUpdate::OnStart() {
    InvokeRepeating(
        "CarouselUpdateDeno", [this] { CarouselUpdateDeno(); }, 0.0, PERIOD_SECONDS);
}

void CarouselUpdate::CarouselUpdateDeno() {
    // Index reaches 7 after entry 6 was shown, and the wrap happens at the start of the next tick:
    // 6 is shown, Index becomes 7, then the next call sets 1 and shows entry 1.
    if (Index == 7) Index = 1;
    auto text = hit.find(Index);
    if (text == hit.end()) throw std::out_of_range("CarouselUpdate: no banner text for entry " + std::to_string(Index));
    if (!txt_lunbo) throw engine::MissingReferenceError("CarouselUpdate: the banner text widget txt_lunbo is not set");
    txt_lunbo->SetText(text->second);
    if (Index < 1 || static_cast<size_t>(Index) > uu.size())
        throw std::out_of_range("CarouselUpdate: no banner image for entry " + std::to_string(Index) + " (" +
                                std::to_string(uu.size()) + " images)");
    if (!lunboImage)
        throw engine::MissingReferenceError("CarouselUpdate: the banner image widget lunboImage is not set");
    // Entries count from 1 and the vector from 0, so entry 1 shows uu[0] and entry 6 shows uu[5].
    lunboImage->SetSprite(uu[static_cast<size_t>(Index - 1)]);
    ++Index;
}

void CarouselUpdate::RegisterType() {
    // Each image slot is a field of its own, uu0 to uu5, whose accessors read and write one
    // element of the vector.
    engine::ComponentRegistry::Instance()
        .Register<CarouselUpdate>("CarouselUpdate")
        .Field("Index", &CarouselUpdate::Index)
        .Field("txt_lunbo", &CarouselUpdate::txt_lunbo)
        .Field("lunboImage", &CarouselUpdate::lunboImage)
        .Field("uu0", &CarouselUpdate::Image<0>, &CarouselUpdate::SetImage<0>)
        .Field("uu1", &CarouselUpdate::Image<1>, &CarouselUpdate::SetImage<1>)
        .Field("uu2", &CarouselUpdate::Image<2>, &CarouselUpdate::SetImage<2>)
        .Field("uu3", &CarouselUpdate::Image<3>, &CarouselUpdate::SetImage<3>)
        .Field("uu4", &CarouselUpdate::Image<4>, &CarouselUpdate::SetImage<4>)
        .Field("uu5", &CarouselUpdate::Image<5>, &CarouselUpdate::SetImage<5>);
}
