// Draws the loading view on one terminal line that updates in place: the slider as a bar and the
// percent text exactly as the boot component sets them, plus the file being fetched, bytes so far
// and in all, the speed and an estimate of the time left. Redraws at most ten times a second.
// Thread rule: main thread (a component). Lifetime: lives in the first scene until the app exits.
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

#include <chrono>
#include <cstdio>
#include <string>

class TerminalLoadingView : public engine::Component {
public:
    // out: the terminal; the view draws only while a loading view exists under canvasObject.
    TerminalLoadingView(std::FILE* out, engine::WeakRef<engine::GameObject> canvasObject)
        : m_Out(out), m_Canvas(canvasObject) {}

    // Ends the line in place so that later output starts on a fresh one.
    void Finish();
    // The line as it would be drawn now (for tests and the final summary).
    std::string Line();

protected:
    void OnFrame() override;
    void OnDestroy() override { Finish(); }

private:
    std::FILE* m_Out;
    engine::WeakRef<engine::GameObject> m_Canvas;
    bool m_Drawn = false;
    std::string m_LastLine;
    std::chrono::steady_clock::time_point m_LastDraw{};
    std::chrono::steady_clock::time_point m_RateStart{};
    double m_RateBytes = 0.0;
    double m_Speed = 0.0; // bytes per second, smoothed
    double m_LastBytes = 0.0;
    std::string m_LastFile;
};
