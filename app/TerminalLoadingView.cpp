#include "app/TerminalLoadingView.h"

#include "Core/config/GameConfig.h"
#include "Main/boot/LoadView.h"
#include "Main/update/DownLoadManager.h"

#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

#include <cmath>

namespace {

std::string Bytes(double b) {
    char buf[32];
    if (b >= 1024.0 * 1024.0 * 1024.0) std::snprintf(buf, sizeof buf, "%.2f GiB", b / (1024.0 * 1024.0 * 1024.0));
    else if (b >= 1024.0 * 1024.0) std::snprintf(buf, sizeof buf, "%.1f MiB", b / (1024.0 * 1024.0));
    else if (b >= 1024.0) std::snprintf(buf, sizeof buf, "%.0f KiB", b / 1024.0);
    else std::snprintf(buf, sizeof buf, "%.0f B", b);
    return buf;
}

std::string Duration(double seconds) {
    char buf[32];
    long s = std::lround(seconds);
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ldh%02ldm", s / 3600, (s / 60) % 60);
    else if (s >= 60) std::snprintf(buf, sizeof buf, "%ldm%02lds", s / 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%lds", s);
    return buf;
}

} // namespace

std::string TerminalLoadingView::Line() {
    engine::GameObject* canvas = m_Canvas.Get();
    engine::GameObject* view = canvas ? canvas->FindChild(LoadView::TEMPLATE_NAME) : nullptr;
    if (!view) return {};
    float fraction = 0.0f;
    std::string percent;
    if (auto* s = view->FindChild(LoadView::SLIDER)) {
        if (auto* slider = s->GetComponent<engine::Slider>()) fraction = slider->NormalizedValue();
    }
    if (auto* t = view->FindChild(LoadView::PERCENT_TEXT)) {
        if (auto* text = t->GetComponent<engine::Text>()) percent = text->GetText();
    }
    constexpr int WIDTH = 24;
    int filled = static_cast<int>(std::lround(fraction * WIDTH));
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(WIDTH - filled), '.') +
                       "] " + (percent.empty() ? "0%" : percent);

    // What the newest file-list sync is fetching, as its worker counts it.
    DownLoadManager* manager = DownLoadManager::Instance.Get();
    const ThreadManager* worker = nullptr;
    if (manager)
        for (auto& [name, w] : manager->threadDic)
            if (w && w->IsDownloading()) worker = w.get();
    auto now = std::chrono::steady_clock::now();
    if (worker) {
        const auto& params = worker->CurrentEvent().evParams;
        std::string file = params.size() > 1 ? params[1] : std::string();
        const std::string data = GameConfig::DataPath();
        if (file.rfind(data, 0) == 0) file = file.substr(data.size());
        double done = worker->downSize, total = worker->allSize;
        if (m_RateStart == std::chrono::steady_clock::time_point{}) {
            m_RateStart = now;
            m_RateBytes = done;
        }
        double elapsed = std::chrono::duration<double>(now - m_RateStart).count();
        if (elapsed >= 0.5) {
            double rate = (done - m_RateBytes) / elapsed;
            m_Speed = m_Speed == 0.0 ? rate : 0.7 * m_Speed + 0.3 * rate;
            m_RateStart = now;
            m_RateBytes = done;
        }
        line += "  " + file + "  " + Bytes(done) + " / " + Bytes(total);
        if (m_Speed > 0) {
            line += "  " + Bytes(m_Speed) + "/s";
            if (total > done) line += "  ETA " + Duration((total - done) / m_Speed);
        }
    } else {
        m_RateStart = {};
        m_Speed = 0.0;
    }
    return line;
}

void TerminalLoadingView::OnFrame() {
    auto now = std::chrono::steady_clock::now();
    if (now - m_LastDraw < std::chrono::milliseconds(100)) return;
    m_LastDraw = now;
    std::string line = Line();
    if (line.empty()) {
        Finish();
        return;
    }
    if (line == m_LastLine) return;
    m_LastLine = line;
    std::fprintf(m_Out, "\r%s\x1b[K", line.c_str());
    std::fflush(m_Out);
    m_Drawn = true;
}

void TerminalLoadingView::Finish() {
    if (!m_Drawn) return;
    std::fprintf(m_Out, "\n");
    std::fflush(m_Out);
    m_Drawn = false;
    m_LastLine.clear();
}
