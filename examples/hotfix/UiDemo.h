// The sample game logic's tour of the UI effects and behaviours: a canvas that scales with the
// screen, with the promotion bundle's banner (six lines and images in turn), the spaced, graded
// and outlined label, the scroll list of scroll-aware game buttons, the score in the digits bitmap
// font and the tap animation, each result logged as "HotFix: ui ...". Thread rule: main thread.
// Lifetime: the objects it makes live in the scene for the run.
#pragma once

namespace HotFix::Script {

class UiDemo {
public:
    static void Run();
};

} // namespace HotFix::Script
