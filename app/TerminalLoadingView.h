// Draws the loading view on the terminal, updating in place: a bar line and the status below it.
// Redraws at most ten times a second, and draws the bar's last state once more when the loading view
// goes away.
// Thread rule: main thread (a component). Lifetime: lives in the first scene until the app exits.
#pragma once

#include "app/TerminalStatus.h"
#include "app/TransferRate.h"

#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace engine {
class Slider;
class Text;
} // namespace engine

// The bar line holds the slider as a bar and the percent text exactly as the boot component sets
// them, plus the file being fetched, bytes so far and in all, the speed and an estimate of the time
// left ("stalled" and for how long instead, once no byte has come for a few seconds).
class TerminalLoadingView : public engine::Component {
public:
    // The status below the bar (what is retried, its whole address, the attempt and the next one,
    // else the last warning or error) is wrapped over as many rows as it takes, at most these.
    static constexpr size_t MAX_STATUS_ROWS = 8;

    // out: the terminal; the view draws only while a loading view exists under canvasObject.
    TerminalLoadingView(std::FILE* out, engine::WeakRef<engine::GameObject> canvasObject,
                        std::shared_ptr<TerminalStatus> status)
        : m_Out(out), m_Canvas(canvasObject), m_Status(std::move(status)) {}

    // Draws the last state once more and ends the lines, so later output starts on a fresh one.
    void Finish();
    // The bar line as it would be drawn now (empty while there is no loading view).
    std::string Line();

protected:
    void OnFrame() override;
    void OnDestroy() override { Finish(); }

private:
    // Follows the slider and the percent text of a newly found loading view.
    void Watch(engine::GameObject& view);
    std::string Bar() const;
    std::string Transfer();
    void Draw(const std::string& bar, const std::string& status, bool final);
    size_t Width() const;

    std::FILE* m_Out;
    engine::WeakRef<engine::GameObject> m_Canvas;
    std::shared_ptr<TerminalStatus> m_Status;
    engine::WeakRef<engine::GameObject> m_Watched;
    // What the watched widgets last showed; shared with their change handlers, which may outlive us.
    struct Shown {
        float fraction = 0.0f;
        std::string percent;
    };
    std::shared_ptr<Shown> m_Shown = std::make_shared<Shown>();
    bool m_Seen = false;  // a loading view was found this run
    bool m_Drawn = false; // the cursor sits at the start of the bar line, the status line below
    bool m_Finished = false;
    std::string m_LastLine;
    std::string m_LastStatus;
    std::chrono::steady_clock::time_point m_LastDraw{};
    TransferRate m_Rate;
};
