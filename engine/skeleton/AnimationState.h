// Plays animations of one skeleton on numbered tracks and reports event keys and completions to
// attached handlers.
// Thread rule: main thread. Lifetime: owned by its component; shares the skeleton data.
#pragma once

#include "engine/skeleton/SkeletonData.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace engine {

class Skeleton;

struct TrackEntry {
    int trackIndex = 0;
    const Animation* animation = nullptr;
    bool loop = false;
    double trackTime = 0; // seconds played since SetAnimation
    int completions = 0;  // completion reports so far

    // The time within the animation that the track shows now.
    float AnimationTime() const;
};

class AnimationState {
public:
    static constexpr int MAX_TRACKS = 16;
    using HandlerId = uint64_t;
    using CompleteHandler = std::function<void(TrackEntry&)>;
    using EventHandler = std::function<void(TrackEntry&, const EventData&)>;

    explicit AnimationState(std::shared_ptr<const SkeletonData> data);

    // Plays the named animation on the track from its start, looping or once, in place of what the
    // track played. An unknown name logs an error naming it and leaves the track as it was (the
    // result is then null). A track index outside 0..MAX_TRACKS-1 raises std::out_of_range.
    std::shared_ptr<TrackEntry> SetAnimation(int trackIndex, std::string_view animationName, bool loop);
    std::shared_ptr<TrackEntry> GetCurrent(int trackIndex) const;
    void ClearTrack(int trackIndex);
    void ClearTracks();

    // Advances every track by delta seconds of game time (negative or not-a-number counts as 0),
    // then reports the event keys passed and the completions reached (the end of every loop, and the
    // end of a one-shot). At most one completion per track and update: a loop shorter than one
    // update reports once.
    void Update(double delta);
    // Setup pose, then every track's animation at its time, in track order.
    void Apply(Skeleton& skeleton) const;

    // Ids are unique in the process, so an id kept past a rebuilt state never detaches another's.
    // While a report runs, handlers may detach themselves or others, attach new ones (they run from
    // the next report) and set animations.
    HandlerId AddCompleteHandler(CompleteHandler handler);
    bool RemoveCompleteHandler(HandlerId id);
    HandlerId AddEventHandler(EventHandler handler);
    bool RemoveEventHandler(HandlerId id);
    size_t CompleteHandlerCount() const { return m_Complete.size(); }

    const SkeletonData& Data() const { return *m_Data; }

private:
    template <class F>
    struct Handler {
        HandlerId id;
        F fn;
        bool removed = false;
    };
    template <class F>
    using HandlerList = std::vector<std::shared_ptr<Handler<F>>>;

    struct Report {
        std::shared_ptr<TrackEntry> entry;
        const EventData* event = nullptr; // null: a completion
    };

    void Advance(const std::shared_ptr<TrackEntry>& entry, double delta, std::vector<Report>& out) const;
    void CollectEvents(const std::shared_ptr<TrackEntry>& entry, double from, double to, bool includeEnd,
                       std::vector<Report>& out) const;
    void Dispatch(const std::vector<Report>& reports);
    template <class F>
    bool Remove(HandlerList<F>& list, HandlerId id);

    std::shared_ptr<const SkeletonData> m_Data;
    std::vector<std::shared_ptr<TrackEntry>> m_Tracks;
    HandlerList<CompleteHandler> m_Complete;
    HandlerList<EventHandler> m_Events;
};

} // namespace engine
