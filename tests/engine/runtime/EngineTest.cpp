/*
 * Checks the engine's main loop: the order of lifecycle calls, fixed steps, posts and wakes from
 * other threads, the idle wait, error handling and frame pacing. Tests of order and game time step
 * a ManualEngine and read the journal that Probe components write. Tests of sleeping and pacing
 * use an engine on its default clock and let Run or RunUntil block, with generous bounds on time
 * or frame count. Helper threads are joined before the engine they use goes out of scope.
 */
#include "engine/runtime/Engine.h"
#include "engine/core/LogSinks.h"
#include "engine/net/WebRequestManager.h"
#include "engine/scene/GameObject.h"

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace engine;

namespace {

// Records every lifecycle step into a shared journal.
class Probe : public Component {
public:
    // Keeps a reference to the journal, so the vector must outlive the component, including the
    // OnDestroy call at engine teardown.
    Probe(std::vector<std::string>& log, std::string tag) : m_Log(log), m_Tag(std::move(tag)) {}
    void OnAwake() override { m_Log.push_back(m_Tag + ".awake"); }
    void OnStart() override { m_Log.push_back(m_Tag + ".start"); }
    void OnFrame() override { m_Log.push_back(m_Tag + ".update"); }
    void OnFixedUpdate() override { m_Log.push_back(m_Tag + ".fixed"); }
    void OnApplicationPause(bool paused) override { m_Log.push_back(m_Tag + (paused ? ".pause" : ".resume")); }
    void OnDestroy() override { m_Log.push_back(m_Tag + ".destroy"); }

private:
    std::vector<std::string>& m_Log;
    std::string m_Tag;
};

// The clock is declared before the engine that is built from it. Time moves only through Step, so
// a plain RunFrame is a frame in which no time passed.
struct ManualEngine {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Engine engine{clock};
    void Step(double dt) {
        clock->Advance(dt);
        engine.RunFrame();
    }
};

// A service with its own descriptor (a pipe) in the idle wait, and an optional time limit.
class PipeService final : public FrameService {
public:
    explicit PipeService(Engine&) {
        // Throwing here leaves no half-built service in the wait with descriptors of -1.
        if (::pipe(m_Fds) != 0) throw std::runtime_error("pipe");
    }
    ~PipeService() override {
        ::close(m_Fds[0]);
        ::close(m_Fds[1]);
    }
    void OnFrame() override {}
    void PrepareWait(WaitSet& set) override {
        // The slot is stored anew for each wait, because the position depends on what else is in
        // the set; FinishWait uses it to find this pipe's result.
        m_Index = set.Add(m_Fds[0], POLLIN);
        set.LimitSeconds(limitSeconds);
        ++waits;
    }
    void FinishWait(const WaitSet& set) override {
        // The byte is not read out, so the pipe stays readable once Write has been called.
        if (set.Descriptors()[m_Index].revents & POLLIN) readable = true;
    }
    // Called from a helper thread. It uses just the descriptor, which is fixed at construction,
    // and leaves the fields the loop works with alone.
    void Write() { [[maybe_unused]] auto n = ::write(m_Fds[1], "x", 1); }

    // Handed to the wait set each time; the negative default stands for no limit.
    double limitSeconds = -1;
    bool readable = false;
    int waits = 0;

private:
    int m_Fds[2] = {-1, -1};
    size_t m_Index = 0;
};

} // namespace

TEST(Engine, ADescriptorAServiceAddsEndsTheIdleWaitWithOrWithoutTheNetworkOwningIt) {
    for (bool networkOwnsTheWait : {false, true}) {
        SCOPED_TRACE(networkOwnsTheWait ? "network owns the wait" : "no owner");
        Engine engine;
        // Creating the network service makes it the owner of the idle wait, so the two rounds
        // cover both ways of waiting. Each round has a fresh engine, since the first must run
        // without that service.
        if (networkOwnsTheWait) engine.GetService<WebRequestManager>();
        auto& service = engine.GetService<PipeService>();
        std::thread writer([&] {
            // The delay gives the loop time to go idle first, so that the write has to end a wait
            // already in progress.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            service.Write();
        });
        // Nothing is timed, so only the descriptor can end the wait before the deadline.
        bool woke = engine.RunUntil([&] { return service.readable; }, 60);
        // Joined inside the round, because the thread uses the service, and destroying a joinable
        // std::thread would terminate the program.
        writer.join();
        EXPECT_TRUE(woke);
        EXPECT_GE(service.waits, 1);
    }
}

TEST(Engine, AServicesTimeLimitShortensTheIdleWait) {
    Engine engine;
    auto& service = engine.GetService<PipeService>();
    // Reaching a third wait means that two earlier ones ended, which on an empty engine takes the
    // limit of 0.01 s.
    service.limitSeconds = 0.01;
    // Without the limit the loop would sleep the whole 60 s on an empty frame.
    EXPECT_TRUE(engine.RunUntil([&] { return service.waits >= 3; }, 60));
}

// The expected journal by frame: frame 1 gives start and update, frame 2 gives fixed before
// update, then pausing and resuming add their two entries, and frame 3 gives the last update
// followed by destroy.
TEST(Engine, LifecycleStepsRunInTheDocumentedOrder) {
    std::vector<std::string> log; // outlives the engine, whose teardown still logs OnDestroy
    ManualEngine m;
    auto& go = GameObject::Create("probe");
    go.AddComponent<Probe>(log, "a");
    m.engine.RunFrame(); // frame 1: no time passed, no fixed step
    m.Step(0.02);        // frame 2: exactly one fixed step is due
    m.engine.SetPaused(true);
    m.engine.SetPaused(false);
    // This only marks the object; it stays usable until the next frame has run, which is why go
    // can still be queried below.
    GameObject::Destroy(&go);
    EXPECT_EQ(go.IsAlive(), true) << "destruction waits for the end of the frame";
    m.Step(0.0);
    std::vector<std::string> expected = {"a.awake", "a.start",  "a.update", "a.fixed",  "a.update",
                                         "a.pause", "a.resume", "a.update", "a.destroy"};
    EXPECT_EQ(log, expected);
}

TEST(Engine, FixedStepsCatchUpOnGameTime) {
    std::vector<std::string> log; // outlives the engine, whose teardown still logs OnDestroy
    ManualEngine m;
    GameObject::Create("p").AddComponent<Probe>(log, "p");
    m.engine.RunFrame();
    log.clear();
    m.Step(0.1); // five fixed steps of 0.02
    EXPECT_EQ(std::count(log.begin(), log.end(), "p.fixed"), 5);
    log.clear();
    // At half speed 0.08 s becomes 0.04 s of game time. Counting unscaled time would give four
    // steps instead of two.
    m.engine.SetTimeScale(0.5f);
    m.Step(0.08); // 0.04 of game time: two steps
    EXPECT_EQ(std::count(log.begin(), log.end(), "p.fixed"), 2);
}

TEST(Engine, StartWaitsUntilTheObjectIsActive) {
    std::vector<std::string> log; // outlives the engine, whose teardown still logs OnDestroy
    ManualEngine m;
    auto& go = GameObject::Create("p");
    // Deactivated before the component is added, so the frame below shows that OnAwake does not
    // wait for activation, while OnStart and OnFrame do. Activation later does not repeat OnAwake.
    go.SetActive(false);
    go.AddComponent<Probe>(log, "p");
    m.engine.RunFrame();
    EXPECT_EQ(log, std::vector<std::string>{"p.awake"});
    go.SetActive(true);
    m.engine.RunFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"p.awake", "p.start", "p.update"}));
}

TEST(Engine, PostsFromAWorkerThreadRunOnTheMainThread) {
    ManualEngine m;
    auto mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    int runs = 0;
    std::thread worker([&] {
        m.engine.Post([&] {
            ranOn = std::this_thread::get_id();
            ++runs;
        });
    });
    // The join guarantees that the post is queued and makes the plain variables safe to read here.
    worker.join();
    EXPECT_EQ(runs, 0) << "posts wait for the next frame";
    m.engine.RunFrame();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, mainId);
}

TEST(Engine, RunSleepsUntilAPostArrives) {
    Engine e;
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Stop is called from within the post, so it runs on the loop's own thread and Run returns
        // only if the post was executed.
        e.Post([&] { e.Stop(); });
    });
    auto start = std::chrono::steady_clock::now();
    e.Run();
    worker.join();
    // Waking for one post takes a handful of frames, whereas a spinning loop would run far more
    // than ten during the 20 ms delay.
    auto frames = e.Time().frameCount;
    EXPECT_LT(frames, 10) << "an idle loop must sleep, not spin";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A throwing component must not take the rest of the frame with it. The second case throws an int,
// which has no message of its own, so a fixed text is expected in the log.
TEST(Engine, AnErrorInAStepIsLoggedAndTheFrameGoesOn) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* logged;
    };
    const Case cases[] = {
        {"a std::exception", [] { throw std::runtime_error("boom in update"); }, "boom in update"},
        {"a value of another type", [] { throw 42; }, "not a std::exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogCapture capture;
        std::vector<std::string> log;
        ManualEngine m;
        struct Thrower : Component {
            explicit Thrower(std::function<void()> raise) : m_Raise(std::move(raise)) {}
            void OnFrame() override { m_Raise(); }
            std::function<void()> m_Raise;
        };
        auto& go = GameObject::Create("x");
        go.AddComponent<Thrower>(c.raise);
        // Added after the thrower, so its update entry shows that the frame carried on past the
        // error.
        go.AddComponent<Probe>(log, "after");
        m.engine.SetPlatformFrameRate(60);
        EXPECT_TRUE(m.engine.RunFrame());
        EXPECT_TRUE(capture->Contains(LogLevel::Error, c.logged));
        EXPECT_NE(std::find(log.begin(), log.end(), "after.update"), log.end());
        // The frame ended as a frame: the host program's settings still apply after it.
        m.engine.SetPlatformFrameRate(30);
        // The platform rate cannot be changed inside a frame, so a result of 30 shows that the
        // engine left its in-frame state in spite of the exception.
        EXPECT_EQ(m.engine.FrameRate(), 30);
    }
}

TEST(Engine, AFramesBufferedLogLinesAreWrittenWhenItEnds) {
    // Declared before the sink, so the directory outlives the open log file.
    testsupport::ScratchDir dir;
    const std::string file = (dir / "run.log").string();
    auto sink =
        std::make_shared<FileSink>(file, FileSink::DEFAULT_MAX_BYTES, FileSink::DEFAULT_FILES, LogFlush::Buffered);
    Log::AddSink(sink);
    struct Logger : Component {
        void OnFrame() override { Log::Info("frame line"); }
    };
    Engine engine;
    GameObject::Create("x").AddComponent<Logger>();
    EXPECT_TRUE(engine.RunFrame());
    // The local pointer still holds the sink while the file is read, so the line cannot owe its
    // presence on disk to the sink's destruction.
    Log::RemoveSink(sink);
    std::ifstream in(file);
    std::string line;
    EXPECT_TRUE(std::getline(in, line) && line == "[info] frame line") << line;
}

// The network service appears lazily (at the first send) while other threads may already wake the
// loop; ThreadSanitizer builds check that the idle owner is published safely, and no wake is lost.
TEST(Engine, WakesFromAnotherThreadWhileTheIdleOwnerAppearsAreSafeAndNotLost) {
    ManualEngine m;
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::thread waker([&] {
        while (!go.load()) std::this_thread::yield();
        // The bounded loop keeps waking the engine while the main thread creates the service; the
        // stop flag ends it early once that is done.
        for (int i = 0; i < 10000 && !stop.load(); ++i) m.engine.Wake();
    });
    // Released right before the service is created, so that the wakes overlap with the change of
    // idle owner.
    go = true;
    m.engine.GetService<engine::WebRequestManager>();
    stop = true;
    waker.join();
    // A wake after the owner appeared ends the next run at once instead of waiting out the limit.
    std::thread late([&] { m.engine.Post([&] { m.engine.Stop(); }); });
    // Joined before Run, so the post and its wake both precede the loop. Run must notice them on
    // entry and not sleep first.
    late.join();
    m.engine.Run();
    EXPECT_TRUE(m.engine.IsStopping());
}

namespace {

// CPU time of the calling thread alone: sleeping and the work of other threads do not count, so a
// small difference around Run means that the loop really slept.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Host : Component {};

// Asks for a frame in every way open to code outside the update flow, then waits one frame.
Routine EagerLoop(Engine& e) {
    // Has no end of its own; it runs until the engine is stopped from elsewhere. Since it asks
    // again in every frame, any request that escaped pacing would show as a much higher frame
    // count.
    for (;;) {
        e.RequestReadyFrame();
        e.RequestFrame();
        co_await NextFrame{};
    }
}

Routine StopAfter(Engine& e, double seconds) {
    // Counts from the start of the routine, in game time.
    co_await WaitSeconds{seconds};
    e.Stop();
}

Routine ReadySteps(Engine& e, int steps) {
    for (int i = 0; i < steps; ++i) {
        // Asked anew before each wait, so all of the steps request a ready frame.
        e.RequestReadyFrame();
        co_await NextFrame{};
    }
    e.Stop();
}

} // namespace

TEST(EnginePacing, ARoutineOutsideTheUpdateFlowIsPacedAndCostsLittleCpu) {
    constexpr int RATE = 60;
    constexpr double SECONDS = 2.0;
    Engine e;
    e.SetPlatformFrameRate(RATE);
    auto& updateFlow = GameObject::Create("update").AddComponent<Host>();
    // The grant has one holder at a time. Taking it for the update flow first leaves the module,
    // whose routines run below, without it.
    ASSERT_TRUE(e.GrantReadyWork(updateFlow));
    auto& module = GameObject::Create("module").AddComponent<Host>();
    EXPECT_FALSE(e.GrantReadyWork(module)) << "the grant is held";
    (void)module.StartRoutine(EagerLoop(e));
    (void)module.StartRoutine(StopAfter(e, SECONDS));

    const double cpuBefore = ThreadCpuSeconds();
    e.Run();
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    // Two seconds at 60 frames per second make 120 frames; the 2 on top allow for the frames at
    // either end.
    EXPECT_LE(e.Time().frameCount, static_cast<int64_t>(SECONDS * RATE) + 2);
    EXPECT_LT(cpu, 0.5);
}

// Makes the same ready request as the paced test, but from the component that holds the grant.
// Paced, 300 frames would take 5 s, so finishing within 2 s is possible only if the pacing was
// skipped.
TEST(EnginePacing, TheUpdateFlowsReadyWorkSkipsPacing) {
    constexpr int STEPS = 300; // five seconds of paced frames at 60 per second
    Engine e;
    e.SetPlatformFrameRate(60);
    auto& updateFlow = GameObject::Create("update").AddComponent<Host>();
    ASSERT_TRUE(e.GrantReadyWork(updateFlow));
    (void)updateFlow.StartRoutine(ReadySteps(e, STEPS));
    auto start = std::chrono::steady_clock::now();
    e.Run();
    EXPECT_GE(e.Time().frameCount, STEPS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(EnginePacing, TheGrantEndsWithItsHolder) {
    Engine e;
    auto& first = GameObject::Create("first").AddComponent<Host>();
    ASSERT_TRUE(e.GrantReadyWork(first));
    GameObject::Destroy(&first.GetGameObject());
    // Destruction takes effect at the end of a frame, so this frame must run before the grant can
    // be free again.
    e.RunFrame();
    auto& second = GameObject::Create("second").AddComponent<Host>();
    EXPECT_TRUE(e.GrantReadyWork(second));
}

TEST(EnginePacing, DefaultFrameRatesAreSixtyOnDesktopsAndThirtyOnPhones) {
    EXPECT_EQ(Engine::DefaultFrameRate(false), 60);
    EXPECT_EQ(Engine::DefaultFrameRate(true), 30);
    Engine e;
    EXPECT_EQ(e.FrameRate(), 0) << "a bare engine is unpaced";
    e.SetPlatformFrameRate(30);
    EXPECT_EQ(e.FrameRate(), 30);
    // A target rate takes the place of the platform's: FrameRate reports 10 here, not 30.
    e.SetTargetFrameRate(10);
    EXPECT_EQ(e.FrameRate(), 10);
}

TEST(EnginePacing, ThePlatformRateCannotBeChangedFromInsideAFrame) {
    Engine e;
    e.SetPlatformFrameRate(60);
    struct Unpacer : Component {
        // Tries to switch pacing off with a rate of 0 in mid-frame. The call is ignored, and the
        // 60 set before the frame remains.
        void OnFrame() override { GetEngine().SetPlatformFrameRate(0); }
    };
    GameObject::Create("module").AddComponent<Unpacer>();
    e.RunFrame();
    EXPECT_EQ(e.FrameRate(), 60);
}
