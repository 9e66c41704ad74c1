/*
 * Plays animations on numbered tracks: Update moves every track's time forward and reports the
 * event keys and completions it passed, and Apply poses a skeleton from the current times. The two
 * are separate, so posing does not advance time or call handlers. Update first collects its
 * reports from all tracks and only then calls the handlers, which may therefore change tracks
 * freely. Entries are shared, so one that was replaced stays valid for whoever still holds it.
 */
#include "engine/skeleton/AnimationState.h"

#include "engine/core/Guarded.h"
#include "engine/core/Log.h"
#include "engine/skeleton/Skeleton.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>

namespace engine {
namespace {
// Frame deltas summed in floating point land a hair short of an exact end (30 steps of 1/30 s);
// a track this close to its end counts as there, so the completion is not a frame late.
constexpr double END_TOLERANCE = 1e-6;
// Animation and skeleton names in messages: enough to recognise one, never a flood.
constexpr size_t NAME_QUOTE = 64;

// One counter serves all states and both kinds of handler, so an id from one list does not match a
// handler in another.
AnimationState::HandlerId NextHandlerId() {
    static std::atomic<AnimationState::HandlerId> next{1};
    return next++;
}

void CheckTrack(int trackIndex) {
    if (trackIndex < 0 || trackIndex >= AnimationState::MAX_TRACKS)
        throw std::out_of_range("animation track " + std::to_string(trackIndex) + " is outside 0.." +
                                std::to_string(AnimationState::MAX_TRACKS - 1));
}
} // namespace

// trackTime keeps growing past the end. Without looping the last pose is held; with looping, 2.5 s
// into a 1 s animation gives 0.5.
float TrackEntry::AnimationTime() const {
    const double duration = animation ? animation->duration : 0.0;
    if (duration <= 0) return 0.0f;
    if (!loop) return static_cast<float>(std::min(trackTime, duration));
    double t = std::fmod(trackTime, duration);
    return static_cast<float>(t < 0 ? 0.0 : t);
}

AnimationState::AnimationState(std::shared_ptr<const SkeletonData> data) : m_Data(std::move(data)) {
    if (!m_Data) throw std::invalid_argument("an animation state needs skeleton data");
}

std::shared_ptr<TrackEntry> AnimationState::SetAnimation(int trackIndex, std::string_view animationName, bool loop) {
    CheckTrack(trackIndex);
    const Animation* animation = m_Data->FindAnimation(animationName);
    // An unknown name leaves whatever the track is playing untouched.
    if (!animation) {
        Log::Error("animation not found: \"" + Log::Quote(animationName, NAME_QUOTE) + "\" in skeleton " +
                   Log::Quote(m_Data->name, NAME_QUOTE));
        return nullptr;
    }
    auto entry = std::make_shared<TrackEntry>();
    entry->trackIndex = trackIndex;
    entry->animation = animation;
    entry->loop = loop;
    // Tracks skipped by the growth stay null, so every walk over m_Tracks has to check for that.
    if (m_Tracks.size() <= static_cast<size_t>(trackIndex)) m_Tracks.resize(static_cast<size_t>(trackIndex) + 1);
    m_Tracks[static_cast<size_t>(trackIndex)] = entry;
    return entry;
}

std::shared_ptr<TrackEntry> AnimationState::GetCurrent(int trackIndex) const {
    if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= m_Tracks.size()) return nullptr;
    return m_Tracks[static_cast<size_t>(trackIndex)];
}

void AnimationState::ClearTrack(int trackIndex) {
    CheckTrack(trackIndex);
    if (static_cast<size_t>(trackIndex) < m_Tracks.size()) m_Tracks[static_cast<size_t>(trackIndex)] = nullptr;
}

void AnimationState::ClearTracks() { m_Tracks.clear(); }

void AnimationState::Update(double delta) {
    // Written as a negation so that NaN also counts as 0, not just negative deltas.
    if (!(delta > 0)) delta = 0;
    std::vector<Report> reports;
    // A snapshot: handlers run after every track advanced, and may replace entries.
    const auto tracks = m_Tracks;
    for (const auto& entry : tracks)
        if (entry) Advance(entry, delta, reports);
    Dispatch(reports);
}

// Moves one entry forward and appends what it passed to out, in playing order. Zero-length,
// one-shot and looping animations are handled in turn; completions also serves as the mark that a
// one-shot has already finished.
void AnimationState::Advance(const std::shared_ptr<TrackEntry>& entry, double delta, std::vector<Report>& out) const {
    const double duration = entry->animation->duration;
    const double prev = entry->trackTime;
    const double cur = prev + delta;
    entry->trackTime = cur;
    auto complete = [&] {
        ++entry->completions;
        out.push_back({entry, nullptr});
    };

    if (duration <= 0) {
        // A zero-length animation ends as soon as it is played; a looping one at every update.
        if (entry->completions == 0) CollectEvents(entry, 0, 0, true, out);
        if (entry->loop || entry->completions == 0) complete();
        return;
    }
    if (!entry->loop) {
        if (entry->completions > 0) return;
        const bool ends = cur + END_TOLERANCE >= duration;
        // The final stretch runs to the exact duration and includes it, even if cur is a hair
        // short, so a key placed on the end is still reported.
        CollectEvents(entry, prev, ends ? duration : cur, ends, out);
        if (ends) complete();
        return;
    }
    // For a duration of 1, going from 0.9 to 2.3 moves from loop 0 to loop 2: keys from 0.9 to the
    // end are reported, then one completion, then keys from 0 up to 0.3.
    const double prevLoop = std::floor((prev + END_TOLERANCE) / duration);
    const double curLoop = std::floor((cur + END_TOLERANCE) / duration);
    // The tolerance can count a time as the next loop slightly early: 0.9999999 of 1 is loop 1,
    // which leaves a tiny negative rest that is raised to 0.
    const double prevIn = std::max(0.0, prev - prevLoop * duration);
    const double curIn = std::max(0.0, cur - curLoop * duration);
    if (curLoop == prevLoop) {
        CollectEvents(entry, prevIn, curIn, false, out);
        return;
    }
    // Loops skipped whole by one long update report neither their events nor extra completions.
    CollectEvents(entry, prevIn, duration, true, out);
    // Sits between the two collections so that handlers hear the old loop's last events, then its
    // completion, then the new loop's first events.
    complete();
    CollectEvents(entry, 0, curIn, false, out);
}

// The range includes from but not to, unless includeEnd is set. A key at 0.5 is thus skipped by an
// update ending at 0.5 and reported by the next one, which starts there, so it fires once.
void AnimationState::CollectEvents(const std::shared_ptr<TrackEntry>& entry, double from, double to, bool includeEnd,
                                   std::vector<Report>& out) const {
    for (const EventKey& key : entry->animation->events) {
        const double t = key.time;
        if (t < from) continue;
        // Stopping here relies on the keys being in ascending time.
        if (t > to || (t == to && !includeEnd)) break;
        // A key whose index names no event in the skeleton data is skipped.
        if (key.event >= 0 && static_cast<size_t>(key.event) < m_Data->events.size())
            out.push_back({entry, &m_Data->events[static_cast<size_t>(key.event)]});
    }
}

void AnimationState::Dispatch(const std::vector<Report>& reports) {
    for (const Report& report : reports) {
        if (report.event) {
            // The copy is taken anew for each report: a handler may add or remove handlers while
            // the loop runs, and one it adds is first called for the next report. The shared
            // pointers also keep a handler alive while it removes itself.
            const auto handlers = m_Events;
            for (const auto& h : handlers)
                if (!h->removed) Guarded([&] { h->fn(*report.entry, *report.event); });
        } else {
            const auto handlers = m_Complete;
            for (const auto& h : handlers)
                if (!h->removed) Guarded([&] { h->fn(*report.entry); });
        }
    }
}

void AnimationState::Apply(Skeleton& skeleton) const {
    // Animations write only the properties they key, so without this reset the others would keep
    // values from an earlier pose. Tracks follow in index order, and a higher one overrides a
    // lower one where both key the same property.
    skeleton.SetToSetupPose();
    for (const auto& entry : m_Tracks)
        if (entry) entry->animation->Apply(skeleton, entry->AnimationTime());
}

AnimationState::HandlerId AnimationState::AddCompleteHandler(CompleteHandler handler) {
    const HandlerId id = NextHandlerId();
    // An empty handler still gets an id but is not stored, so removing that id returns false.
    if (handler)
        m_Complete.push_back(
            std::make_shared<Handler<CompleteHandler>>(Handler<CompleteHandler>{id, std::move(handler)}));
    return id;
}

bool AnimationState::RemoveCompleteHandler(HandlerId id) { return Remove(m_Complete, id); }

AnimationState::HandlerId AnimationState::AddEventHandler(EventHandler handler) {
    const HandlerId id = NextHandlerId();
    if (handler)
        m_Events.push_back(std::make_shared<Handler<EventHandler>>(Handler<EventHandler>{id, std::move(handler)}));
    return id;
}

bool AnimationState::RemoveEventHandler(HandlerId id) { return Remove(m_Events, id); }

template <class F>
bool AnimationState::Remove(HandlerList<F>& list, HandlerId id) {
    auto it = std::find_if(list.begin(), list.end(), [id](const auto& h) { return h->id == id; });
    if (it == list.end()) return false;
    // A report in progress holds its own copy of the list; the flag keeps it from calling this one.
    (*it)->removed = true;
    list.erase(it);
    return true;
}

} // namespace engine
