// A 300-file update for many headless players, each with its own data folder, through a real
// caching edge (Traffic Server, set up as docs/DEPLOYMENT.md says, request collapsing on) in front
// of nginx as origin, with "content-query": "digest" and 4 downloads at once per player.
//   herd:   right after `mirto-pack publish` put the update live, the first HERD players start
//           together (the first AT_ONCE of them released at the same instant, the rest as slots
//           free up) on a cold edge;
//   steady: the other players follow, AT_ONCE at a time; when half of them have started, the
//           origin goes away for OUTAGE_SECONDS (a proxy between edge and origin refuses
//           connections) and comes back.
// Reported: origin GETs per file version (GETs of the update's files that reached nginx, over the
// 300 versions; HEADs, the version record, the lists and the in-app page apart), the edge's hit
// ratio, start time p50/p99 (fork to exit), the launcher's CPU time per start (user + system,
// from wait4), and during the outage the players' requests per player per minute at the edge, in
// all and those the edge could not serve (misses: what needs the origin), by kind.
// Bounds: at most 1,000 starts, at most 64 at once, each ended by itself (--exit-after-start).
// Every player is checked (exit 0 and the start line of content version 2; every 25th also file
// by file); a player's folder and log are removed once checked, unless it failed.
// Run: build/bench/CdnBench [PLAYERS] [AT_ONCE]   (default and most 1000 and 64)
#include "support/ChildProcess.h"
#include "support/FaultProxy.h"
#include "support/LauncherHarness.h"
#include "support/NginxServer.h"
#include "support/TestFiles.h"
#include "support/TrafficServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ContentSource;
using testsupport::LauncherHarness;

namespace {

constexpr int MAX_PLAYERS = 1000;
constexpr int MAX_AT_ONCE = 64;
constexpr int HERD = 200;
constexpr int FILES = 300;
constexpr size_t FILE_BYTES = 8192;
constexpr double OUTAGE_SECONDS = 20;
constexpr double PLAYER_LIMIT_SECONDS = 150;
constexpr const char* CONTENT = "/Download/Phone/Android_NoAdjust/StreamingAssets/";
constexpr const char* STARTED_LINE = "HotFix: started with content version 2";

double Now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

struct Player {
    double started = 0, ended = 0; // seconds since 1970
    double seconds = 0, cpu = 0;
    bool ok = false;
};

// What a request was for, by its path.
std::string Kind(const std::string& path) {
    if (path.find("/version.txt") != std::string::npos) return "version record";
    if (path.find("/files.txt") != std::string::npos || path.find("/Poker.txt") != std::string::npos) return "lists";
    if (path.find("/GameRes/") != std::string::npos) return "files";
    if (path.find("infoRV.html") != std::string::npos) return "in-app page";
    return path;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

class Bench {
public:
    Bench(int players, int atOnce)
        : m_Players(players), m_AtOnce(atOnce),
          m_Harness({MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, MIRTO_SAMPLE_MODULE_PATH}) {}

    int Run() {
        Prepare();
        const fs::path release = m_Harness.PackRelease(Version(2), 1, -1, 2);
        m_Harness.PublishLive(release);
        const int herd = std::min(HERD, std::max(1, m_Players / 5));
        std::vector<Player> herdRuns = RunPlayers(0, herd, nullptr);
        const auto herdOrigin = OriginGets();
        std::vector<Player> steadyRuns =
            RunPlayers(herd, m_Players - herd, [&](int started, int total) { return started == total / 2; });
        Report(herdRuns, steadyRuns, herdOrigin);
        return m_Failed.load() == 0 ? 0 : 1;
    }

private:
    ContentSource Version(int generation) const {
        ContentSource s;
        s.main["config/game.json"] = R"({"tables":4})";
        for (int i = 0; i < FILES; ++i)
            s.main["GameRes/file" + std::to_string(i) + ".unity3d"] =
                testsupport::Pattern(FILE_BYTES, generation * 1000 + i);
        s.modules["Poker"]["Poker/rules.txt"] = "two hole cards";
        return s;
    }

    void Prepare() {
        m_Harness.Publish(Version(1), 1, -1, 1, true, true);
        m_Origin = std::make_unique<testsupport::NginxServer>(
            m_Harness.ServerRoot(),
            "    location ~ /version\\.txt$ { add_header Cache-Control \"no-cache\" always; }\n"
            "    location /Download/Phone/ { if ($arg_v ~ \"^[0-9a-f]{32}$\") {\n"
            "        add_header Cache-Control \"public, max-age=31536000, immutable\" always; } }\n");
        m_OriginGate = std::make_unique<testsupport::FaultProxy>(m_Origin->BaseUrl());
        testsupport::TrafficServerOptions options;
        options.threads = 4;
        m_Edge = std::make_unique<testsupport::TrafficServer>(m_OriginGate->BaseUrl(), options);
        m_Settings = m_Harness.Root() / "player.json";
        LauncherHarness::WriteFile(m_Settings, R"({"content-query": "digest", "parallel-downloads": 4})");
        fs::create_directories(m_Harness.Root() / "players");
    }

    Player RunOne(int index) {
        const fs::path root = m_Harness.Root() / "players" / ("p" + std::to_string(index));
        const fs::path log = m_Harness.Root() / "players" / ("p" + std::to_string(index) + ".log");
        testsupport::ChildOptions options;
        options.stdoutPath = log.string() + ".out";
        options.stderrPath = log.string() + ".out";
        Player p;
        p.started = Now();
        const testsupport::ChildResult r =
            testsupport::RunChild(m_Harness.PlayerArgs(m_Edge->BaseUrl(), root, log, PLAYER_LIMIT_SECONDS,
                                                       {"--config", m_Settings.string(), "--headless"}),
                                  options);
        p.ended = Now();
        p.seconds = r.seconds;
        p.cpu = r.cpuSeconds;
        p.ok = r.Succeeded() && LauncherHarness::ReadFile(log).find(STARTED_LINE) != std::string::npos;
        if (p.ok && index % 25 == 0) p.ok = m_Harness.PlayerMismatches(root, "files.txt").empty();
        if (p.ok) {
            std::error_code ec;
            fs::remove_all(root, ec);
            fs::remove(log, ec);
            fs::remove(log.string() + ".out", ec);
        } else {
            ++m_Failed;
            std::fprintf(stderr, "player %d failed (status %d): see %s\n", index, r.status, log.c_str());
        }
        return p;
    }

    // Runs count players from first on, AT_ONCE at a time, the first wave released together.
    // outageAt(started, count) true: the origin goes away now, for OUTAGE_SECONDS.
    std::vector<Player> RunPlayers(int first, int count, std::function<bool(int, int)> outageAt) {
        std::vector<Player> runs(static_cast<size_t>(count));
        std::atomic<int> next{0};
        std::latch go(1);
        std::thread outage;
        std::mutex outageMutex;
        auto worker = [&] {
            go.wait();
            for (int i; (i = next.fetch_add(1)) < count;) {
                if (outageAt && outageAt(i, count)) {
                    std::lock_guard lock(outageMutex);
                    outage = std::thread([this] {
                        m_OutageFrom = Now();
                        m_OriginGate->GoDown();
                        std::this_thread::sleep_for(std::chrono::duration<double>(OUTAGE_SECONDS));
                        m_OriginGate->ComeUp();
                        m_OutageTo = Now();
                    });
                }
                runs[static_cast<size_t>(i)] = RunOne(first + i);
            }
        };
        std::vector<std::thread> workers;
        for (int w = 0; w < std::min(m_AtOnce, count); ++w) workers.emplace_back(worker);
        go.count_down();
        for (auto& w : workers) w.join();
        if (outage.joinable()) outage.join();
        return runs;
    }

    // GETs of the update's file versions that reached the origin, and its HEADs.
    struct OriginCount {
        int gets = 0, heads = 0, records = 0, lists = 0, other = 0;
    };
    OriginCount OriginGets() const {
        OriginCount c;
        m_Origin->WaitForAccessLines(1);
        for (const auto& e : m_Origin->AccessLog()) {
            const std::string name = e.path.rfind(CONTENT, 0) == 0 ? e.path.substr(std::string(CONTENT).size()) : "";
            if (name == "version.txt")
                ++c.records;
            else if (name == "files.txt" || name == "Poker.txt")
                ++c.lists;
            else if (name.rfind("GameRes/file", 0) == 0)
                ++(e.method == "HEAD" ? c.heads : c.gets);
            else
                ++c.other;
        }
        return c;
    }

    void Report(const std::vector<Player>& herd, const std::vector<Player>& steady, const OriginCount& herdOrigin) {
        const OriginCount all = OriginGets();
        // The edge writes its log within a second or two.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto edgeLog = m_Edge->AccessLog();
        size_t hits = 0, fileGets = 0, fileHits = 0, outageRequests = 0;
        std::map<std::string, size_t> outageKinds;
        for (const auto& e : edgeLog) {
            hits += e.Hit();
            if (e.method == "GET" && e.path.find("/GameRes/file") != std::string::npos) {
                ++fileGets;
                fileHits += e.Hit();
            }
            if (m_OutageTo > 0 && e.time >= m_OutageFrom && e.time <= m_OutageTo) {
                ++outageRequests;
                ++outageKinds[Kind(e.path) + (e.Hit() ? " hit" : " miss")];
            }
        }
        int during = 0, begunAndFinished = 0;
        size_t failing = 0;
        for (const auto& [kind, n] : outageKinds)
            if (kind.size() > 5 && kind.compare(kind.size() - 5, 5, " miss") == 0) failing += n;
        for (const Player& p : steady) {
            if (m_OutageTo <= 0) break;
            if (p.started < m_OutageTo && p.ended > m_OutageFrom) ++during;
            if (p.started < m_OutageFrom && p.ended > m_OutageFrom && p.ended < m_OutageTo) ++begunAndFinished;
        }
        auto times = [](const std::vector<Player>& v, bool cpu) {
            std::vector<double> t;
            for (const Player& p : v) t.push_back(cpu ? p.cpu : p.seconds);
            return t;
        };
        std::vector<Player> every = herd;
        every.insert(every.end(), steady.begin(), steady.end());
        double cpuSum = 0;
        for (const Player& p : every) cpuSum += p.cpu;

        std::printf("\nCdnBench: %zu players (%zu herd, %zu steady), %d at once, %d files of %zu bytes changed\n",
                    every.size(), herd.size(), steady.size(), m_AtOnce, FILES, FILE_BYTES);
        std::printf("| figure | value |\n|---|---|\n");
        std::printf("| origin GETs per file version, herd (%zu players, cold edge) | %.3f |\n", herd.size(),
                    herdOrigin.gets / double(FILES));
        std::printf("| origin GETs per file version, whole run | %.3f |\n", all.gets / double(FILES));
        std::printf("| origin HEADs per file version, whole run | %.3f |\n", all.heads / double(FILES));
        std::printf("| origin requests for version.txt / lists / other | %d / %d / %d |\n", all.records, all.lists,
                    all.other);
        std::printf("| edge hit ratio, all requests | %.3f (%zu of %zu) |\n",
                    edgeLog.empty() ? 0.0 : double(hits) / double(edgeLog.size()), hits, edgeLog.size());
        std::printf("| edge hit ratio, file GETs | %.4f (%zu of %zu) |\n",
                    fileGets ? double(fileHits) / double(fileGets) : 0.0, fileHits, fileGets);
        std::printf("| start time p50 / p99, herd | %.2f s / %.2f s |\n", Percentile(times(herd, false), 0.5),
                    Percentile(times(herd, false), 0.99));
        std::printf("| start time p50 / p99, steady (outage included) | %.2f s / %.2f s |\n",
                    Percentile(times(steady, false), 0.5), Percentile(times(steady, false), 0.99));
        std::printf("| launcher CPU per start, mean / p50 | %.3f s / %.3f s |\n",
                    every.empty() ? 0.0 : cpuSum / double(every.size()), Percentile(times(every, true), 0.5));
        if (m_OutageTo > 0) {
            const double minutes = (m_OutageTo - m_OutageFrom) / 60.0;
            std::printf("| outage: %.0f s; players running in it | %d |\n", m_OutageTo - m_OutageFrom, during);
            std::printf("| outage: players begun before it that finished during it | %d |\n", begunAndFinished);
            std::printf(
                "| outage: requests per player per minute at the edge, all / not served (misses) | %.1f / %.1f |\n",
                during ? double(outageRequests) / during / minutes : 0.0,
                during ? double(failing) / during / minutes : 0.0);
            for (const auto& [kind, n] : outageKinds)
                std::printf("| outage: %s, per player per minute | %.1f |\n", kind.c_str(),
                            during ? double(n) / during / minutes : 0.0);
        }
        std::printf("| players failed | %d |\n", m_Failed.load());
    }

    int m_Players, m_AtOnce;
    LauncherHarness m_Harness;
    std::unique_ptr<testsupport::NginxServer> m_Origin;
    std::unique_ptr<testsupport::FaultProxy> m_OriginGate;
    std::unique_ptr<testsupport::TrafficServer> m_Edge;
    fs::path m_Settings;
    std::atomic<int> m_Failed{0};
    double m_OutageFrom = 0, m_OutageTo = 0;
};

} // namespace

int main(int argc, char** argv) {
    const int players = std::clamp(argc > 1 ? std::atoi(argv[1]) : MAX_PLAYERS, 1, MAX_PLAYERS);
    const int atOnce = std::clamp(argc > 2 ? std::atoi(argv[2]) : MAX_AT_ONCE, 1, MAX_AT_ONCE);
    try {
        return Bench(players, atOnce).Run();
    } catch (const testsupport::TrafficServerMissing& e) {
        std::fprintf(stderr, "CdnBench: skipped: %s\n", e.what());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CdnBench: %s\n", e.what());
        return 1;
    }
}
