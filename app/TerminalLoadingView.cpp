/*
 * Turns the loading view's slider, percent text and running download into a bar line that is
 * redrawn in place on a terminal. OnFrame asks Line for the text; Line looks up the view, hooks
 * its widgets through Watch when the view object changes, and joins Bar and Transfer. The hooks
 * write into m_Shown, so Finish can still draw the last bar after the view has gone. Draw leaves
 * the cursor at the start of the bar line, and the next Draw relies on finding it there.
 */
#include "app/TerminalLoadingView.h"

#include "Core/config/GameConfig.h"
#include "Main/boot/LoadView.h"
#include "Main/update/DownLoadManager.h"

#include "engine/runtime/Engine.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int BAR_WIDTH = 24;
constexpr size_t DEFAULT_WIDTH = 100;

std::string Bytes(double b) {
    char buf[32];
    if (b >= 1024.0 * 1024.0 * 1024.0)
        std::snprintf(buf, sizeof buf, "%.2f GiB", b / (1024.0 * 1024.0 * 1024.0));
    else if (b >= 1024.0 * 1024.0)
        std::snprintf(buf, sizeof buf, "%.1f MiB", b / (1024.0 * 1024.0));
    else if (b >= 1024.0)
        std::snprintf(buf, sizeof buf, "%.0f KiB", b / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.0f B", b);
    return buf;
}

// Columns a code point takes on a terminal: East Asian wide characters take two.
size_t Columns(uint32_t c) {
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The text in rows of at most width columns, cut between characters; past maxRows the last row
// ends in "...".
std::vector<std::string> Rows(const std::string& text, size_t width, size_t maxRows) {
    std::vector<std::string> rows;
    if (text.empty()) return rows;
    rows.emplace_back();
    size_t used = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 sequence. A stray continuation byte counts
        // as one character, so the loop moves on even through malformed text.
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the text shrinks to the bytes that are left, which
        // keeps the loop below from reading past them.
        length = std::min(length, text.size() - i);
        // The shift keeps just the payload bits of the lead byte: for E4 B8 AD, 0x7F >> 3 is 0x0F,
        // so c runs 0x4, 0x138, 0x4E2D, a wide character of two columns.
        uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const size_t columns = Columns(c);
        if (used + columns > width) {
            if (rows.size() == maxRows) {
                // Trimming counts bytes, which are never fewer than columns, so the dots fit at
                // the widths Draw passes: ten ASCII letters at width 10 shrink to seven plus
                // "...". The steps after it remove a character the trimming may have split.
                std::string& last = rows.back();
                while (!last.empty() && last.size() + 3 > width) last.pop_back();
                while (!last.empty() && (static_cast<unsigned char>(last.back()) & 0xC0) == 0x80) last.pop_back();
                if (!last.empty() && static_cast<unsigned char>(last.back()) >= 0xC0) last.pop_back();
                last += "...";
                return rows;
            }
            rows.emplace_back();
            used = 0;
        }
        rows.back().append(text, i, length);
        used += columns;
        i += length;
    }
    return rows;
}

std::string Duration(double seconds) {
    char buf[32];
    // Rounding comes before the choice of unit, so 59.6 reads "1m00s" and not "60s"; 3725 gives
    // "1h02m".
    long s = std::lround(seconds);
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ldh%02ldm", s / 3600, (s / 60) % 60);
    else if (s >= 60)
        std::snprintf(buf, sizeof buf, "%ldm%02lds", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lds", s);
    return buf;
}

} // namespace

void TerminalLoadingView::Watch(engine::GameObject& view) {
    m_Watched = &view;
    m_Seen = true;
    if (auto* s = view.FindChild(LoadView::SLIDER)) {
        if (auto* slider = s->GetComponent<engine::Slider>()) {
            // The handler reports changes only, so the value the slider already has is copied
            // first.
            m_Shown->fraction = slider->NormalizedValue();
            auto previous = slider->OnValueChanged;
            // The handler holds weak references because the slider may outlive this component; it
            // then updates nothing here and just passes the value on to the handler that was
            // installed before.
            engine::WeakRef<engine::Slider> ref(slider);
            std::weak_ptr<Shown> shown = m_Shown;
            std::weak_ptr<TerminalStatus> status = m_Status;
            slider->OnValueChanged = [shown, status, previous, ref](float v) {
                if (auto now = shown.lock()) now->fraction = ref.Get() ? ref.Get()->NormalizedValue() : v;
                // The flow moved on: whatever was retried is no longer.
                if (auto st = status.lock()) st->ClearRetry();
                if (previous) previous(v);
            };
        }
    }
    if (auto* t = view.FindChild(LoadView::PERCENT_TEXT)) {
        if (auto* text = t->GetComponent<engine::Text>()) {
            m_Shown->percent = text->GetText();
            auto previous = text->OnTextChanged;
            std::weak_ptr<Shown> shown = m_Shown;
            text->OnTextChanged = [shown, previous](const std::string& value) {
                if (auto s = shown.lock()) s->percent = value;
                if (previous) previous(value);
            };
        }
    }
}

std::string TerminalLoadingView::Bar() const {
    // The clamp keeps filled within 0 to BAR_WIDTH, so the count of dots cannot go negative before
    // its cast to size_t. A fraction of 0.5 gives 12 of each.
    int filled = static_cast<int>(std::lround(std::clamp(m_Shown->fraction, 0.0f, 1.0f) * BAR_WIDTH));
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(BAR_WIDTH - filled), '.') + "] " +
           (m_Shown->percent.empty() ? "0%" : m_Shown->percent);
}

std::string TerminalLoadingView::Transfer() {
    // What the newest file-list sync is fetching, as its worker counts it.
    DownLoadManager* manager = DownLoadManager::Instance.Get();
    // When several workers are downloading, the last one in the order of threadDic is shown.
    const ThreadManager* worker = nullptr;
    if (manager)
        for (auto& [name, w] : manager->threadDic)
            if (w && w->IsDownloading()) worker = w.get();
    if (!worker) {
        // Forgetting the rate here keeps the idle time between two transfers out of the next one's
        // speed and stall time.
        m_Rate.Reset();
        return {};
    }
    const auto& params = worker->CurrentEvent().evParams;
    const std::string file = params.size() > 1 ? manager->ShownName(params[1]) : std::string();
    const double done = worker->downSize, total = worker->allSize;
    // Game time would stop with a paused game; the transfer goes on in real time.
    const double now = GetEngine().GetClock().Now();
    m_Rate.Sample(now, done);
    std::string part = "  " + engine::Log::Quote(file) + "  " + Bytes(done) + " / " + Bytes(total);
    if (m_Rate.Stalled(now)) {
        part += "  stalled for " + Duration(m_Rate.SecondsSinceProgress(now));
    } else if (const double speed = m_Rate.BytesPerSecond(now); speed > 0) {
        part += "  " + Bytes(speed) + "/s";
        // The estimate needs a positive speed to divide by and bytes still to come: 30 MiB left at
        // 2 MiB/s gives "ETA 15s".
        if (total > done) part += "  ETA " + Duration((total - done) / speed);
    }
    return part;
}

std::string TerminalLoadingView::Line() {
    engine::GameObject* canvas = m_Canvas.Get();
    engine::GameObject* view = canvas ? canvas->FindChild(LoadView::TEMPLATE_NAME) : nullptr;
    if (!view) return {};
    // A view that was destroyed and created again is a different object and needs its own
    // handlers.
    if (view != m_Watched.Get()) Watch(*view);
    return Bar() + Transfer();
}

size_t TerminalLoadingView::Width() const {
    winsize ws{};
    // One column stays free so that a full row does not make the terminal wrap, which would upset
    // the row count in Draw. A failed query or a width of 10 or less falls back to DEFAULT_WIDTH.
    if (::ioctl(fileno(m_Out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col - 1;
    return DEFAULT_WIDTH;
}

void TerminalLoadingView::Draw(const std::string& bar, const std::string& status, bool final) {
    // The bar line, then the status in as many rows as it takes (everything below erased first),
    // then back to the start of the bar line; the final draw leaves the cursor on a fresh line
    // below both.
    const std::vector<std::string> rows = Rows(status, Width(), MAX_STATUS_ROWS);
    std::string out = "\r\x1b[J" + bar + "\n";
    for (size_t i = 0; i < rows.size(); ++i) out += (i ? "\n" : "") + rows[i];
    // With three rows the cursor ends three lines below the bar and goes up three. With none, the
    // newline after the bar has still moved it down one, hence the minimum of 1; the final draw
    // needs no further newline in that case.
    if (final)
        out += rows.empty() ? "" : "\n";
    else
        out += "\r\x1b[" + std::to_string(std::max<size_t>(1, rows.size())) + "A";
    std::fwrite(out.data(), 1, out.size(), m_Out);
    std::fflush(m_Out);
}

void TerminalLoadingView::OnFrame() {
    if (m_Finished) return;
    auto now = std::chrono::steady_clock::now();
    // Line runs on each frame, before the time limit, so the rate keeps being sampled and the end
    // of the view is noticed at once.
    std::string line = Line();
    if (line.empty()) {
        if (m_Seen) Finish();
        return;
    }
    if (now - m_LastDraw < std::chrono::milliseconds(100)) return;
    m_LastDraw = now;
    std::string status = m_Status ? m_Status->Line(now) : std::string();
    // Draw counts the bar as one terminal row; a longer line would wrap and leave the cursor too
    // low for the next redraw.
    if (line.size() > Width()) line = line.substr(0, Width());
    if (m_Drawn && line == m_LastLine && status == m_LastStatus) return;
    m_LastLine = line;
    m_LastStatus = status;
    Draw(line, status, false);
    m_Drawn = true;
}

void TerminalLoadingView::Finish() {
    // Both OnFrame and OnDestroy can lead here, and the flag makes the second call do nothing.
    // Without a view ever found, nothing is written.
    if (m_Finished || !m_Seen) return;
    m_Finished = true;
    // The bar as the boot component left it: the file part is gone with the transfer.
    std::string status = m_Status ? m_Status->Line(std::chrono::steady_clock::now()) : std::string();
    Draw(Bar(), status, true);
    m_Drawn = false;
}
