// The sync over https with HTTP/2 against the same over plain http/1.1, each with 8 downloads at
// once, through a TCP relay that holds what the client sends 20 ms (a phone network's round trip;
// the relay carries TLS, which the tests' HTTP fault proxy cannot), to a private nginx on 127.0.0.1
// serving 1,000 files of 16 KiB with a certificate of a throw-away authority. Side by side in one
// run, each a whole process timed from fork to exit (this program re-executed for the sync):
//   the sync over https and over http, unpaced and at the launcher's desktop pacing of 60 fps (a
//   HEAD and a ranged GET per file, every file verified against its digest), and curl --http2
//   --parallel --parallel-max 8 (HEAD and GET per file) over https, and curl over http/1.1.
// Speeds are reported, never asserted; the sync's own connections are counted from nginx's log.
// Run: build/bench/HttpsSyncBench [RUNS]   (about a minute per run; 3 runs by default, medians shown).
#include "support/ChildProcess.h"
#include "support/CurlSyncConfig.h"
#include "support/NginxServer.h"
#include "support/ScratchDir.h"
#include "support/TcpRelay.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"

#include "Core/config/GameConfig.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/UpdateSettings.h"

#include "engine/core/Log.h"
#include "engine/core/LogSinks.h"
#include "engine/core/Md5.h"
#include "engine/device/Application.h"
#include "engine/net/TlsTrust.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ChildResult;
using testsupport::RunChild;

namespace {

constexpr int FILE_COUNT = 1000;
constexpr size_t FILE_BYTES = 16 * 1024;
constexpr double LATENCY_SECONDS = 0.020;
constexpr int PARALLEL = 8;
constexpr double TIMEOUT_SECONDS = 600;
// Where this build's content base URL points below the server root.
const std::string CONTENT = "Download/Phone/Android_NoAdjust/StreamingAssets/";

std::string Bytes(size_t size, unsigned seed) { return testsupport::NoiseBytes(size, seed); }

struct Inputs {
    fs::path dir;
    fs::path www;
    fs::path caFile;
    std::vector<std::string> names; // relative to the content folder
    std::map<std::string, std::string> md5;
};

void MakeInputs(Inputs& in) {
    in.www = in.dir / "www";
    const fs::path content = in.www / CONTENT;
    fs::create_directories(content / "cards");
    std::string list;
    for (int i = 0; i < FILE_COUNT; ++i) {
        const std::string name = "cards/c" + std::to_string(i) + ".bin";
        const std::string data = Bytes(FILE_BYTES, i + 1);
        std::ofstream(content / name, std::ios::binary) << data;
        in.names.push_back(name);
        in.md5[name] = engine::Md5Hex(data.data(), data.size());
        list += name + "|" + in.md5[name] + "|" + std::to_string(data.size()) + "\n";
    }
    std::ofstream(content / "files.txt") << list;
}

// ---- the system's side: a sync in a child process ----------------------------------------------

class SyncPump : public engine::Component {
protected:
    void OnFrame() override {
        if (auto* m = DownLoadManager::Instance.Get()) m->Update();
    }
};

int ChildSync(const std::string& base, const std::string& persistent, const std::string& caFile, int frameRate,
              const std::string& logPath) {
    engine::Log::AddSink(std::make_shared<engine::FileSink>(logPath));
    engine::TlsTrust::Install(engine::TlsTrust::Make(caFile, {}));
    engine::Engine engine;
    engine.SetTargetFrameRate(frameRate);
    engine::Application::SetPersistentDataPath(persistent);
    GameConfig::SetServerBaseUrl(base);
    UpdateSettings::Current().ParallelDownloads = PARALLEL;
    auto& scene = engine::GameObject::Create("scene");
    auto& manager = scene.AddComponent<DownLoadManager>();
    scene.AddComponent<SyncPump>();
    bool finished = false;
    manager.DownLoadGameFiles("files.txt", [&] { finished = true; });
    engine.RunUntil([&] { return finished; }, TIMEOUT_SECONDS);
    engine.DestroyAll();
    return finished ? 0 : 1;
}

// ---- the sides ----------------------------------------------------------------------------------

struct Side {
    std::string name;
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    std::vector<size_t> connections; // the server's, for the sync's runs
    bool ok = true;
};

ChildResult RunSync(const Inputs& in, const std::string& self, const std::string& base, int frameRate,
                    const fs::path& persistent) {
    fs::remove_all(persistent);
    fs::create_directories(persistent);
    ::sync();
    return RunChild({self, "--child-sync", base, persistent.string(), in.caFile.string(), std::to_string(frameRate),
                     persistent.string() + ".log"});
}

ChildResult RunCurl(const Inputs& in, const std::string& base, bool https, const fs::path& out) {
    fs::remove_all(out);
    std::vector<std::pair<std::string, fs::path>> fetches;
    for (const std::string& name : in.names) fetches.emplace_back(base + "/" + CONTENT + name, out / name);
    const fs::path config = out.string() + ".cfg";
    testsupport::WriteCurlSyncConfig(config, fetches,
                                     https ? "http2\ncacert = \"" + in.caFile.string() + "\"\n" : "http1.1\n");
    ::sync();
    // The parallel progress meter goes to standard error even with -s.
    testsupport::ChildOptions options;
    options.stderrPath = out.string() + ".err";
    return RunChild(
        {"curl", "-s", "-f", "--parallel", "--parallel-max", std::to_string(PARALLEL), "-K", config.string()}, options);
}

// Whether the folder holds every listed file with its digest (the sides that do not check).
bool Complete(const Inputs& in, const fs::path& folder) {
    for (const std::string& name : in.names) {
        std::ifstream f(folder / name, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (engine::Md5Hex(data.data(), data.size()) != in.md5.at(name)) return false;
    }
    return true;
}

// Connections that carried content requests since the log was last cleared.
size_t ContentConnections(const testsupport::NginxServer& nginx) {
    std::set<uint64_t> connections;
    for (const auto& e : nginx.AccessLog())
        if (e.path.rfind("/Download/", 0) == 0) connections.insert(e.connection);
    return connections.size();
}

void ClearAccessLog(const testsupport::NginxServer& nginx) {
    // nginx appends to the file it opened; truncating it in place keeps that file.
    fs::resize_file(nginx.Dir() / "access.log", 0);
}

template <class T>
T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? T{} : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 7 && std::strcmp(argv[1], "--child-sync") == 0)
        return ChildSync(argv[2], argv[3], argv[4], std::atoi(argv[5]), argv[6]);
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 3;
    try {
        testsupport::ScratchDir scratch("httpssyncbench");
        Inputs in;
        in.dir = scratch.Path();
        MakeInputs(in);
        testsupport::TestCertificates certs(in.dir / "certs");
        const testsupport::ServerCertificate cert = certs.Issue("content", "IP:127.0.0.1");
        in.caFile = certs.CaFile();
        const std::string self = fs::canonical("/proc/self/exe").string();
        // The access log counts the connections; a line per request costs nginx next to nothing.
        testsupport::NginxServer tls(in.www, {}, true, testsupport::NginxTls{cert.certificate, cert.key});
        testsupport::NginxServer plain(in.www, {}, true);
        testsupport::TcpRelay tlsNetwork(tls.Port(), LATENCY_SECONDS);
        testsupport::TcpRelay plainNetwork(plain.Port(), LATENCY_SECONDS);
        const std::string httpsBase = tlsNetwork.BaseUrl("https");
        const std::string httpBase = plainNetwork.BaseUrl("http");

        struct SyncSide {
            bool https;
            int frameRate;
        };
        const std::vector<SyncSide> syncs = {{true, 0}, {false, 0}, {true, 60}, {false, 60}};
        std::vector<Side> sides(syncs.size() + 2);
        for (size_t i = 0; i < syncs.size(); ++i)
            sides[i].name = std::string(syncs[i].https ? "sync, https HTTP/2" : "sync, http/1.1") + ", 8 at once" +
                            (syncs[i].frameRate ? ", " + std::to_string(syncs[i].frameRate) + " fps" : "");
        Side& curlHttps = sides[syncs.size()];
        Side& curlHttp = sides[syncs.size() + 1];
        curlHttps.name = "curl --http2 --parallel-max 8";
        curlHttp.name = "curl --http1.1 --parallel-max 8";
        auto record = [](Side& side, const ChildResult& r, bool complete) {
            side.seconds.push_back(r.seconds);
            side.cpuSeconds.push_back(r.cpuSeconds);
            side.ok = side.ok && r.Succeeded() && complete;
        };
        for (int run = 0; run < runs; ++run) {
            for (size_t i = 0; i < syncs.size(); ++i) {
                const testsupport::NginxServer& server = syncs[i].https ? tls : plain;
                ClearAccessLog(server);
                const fs::path folder = in.dir / ("sync" + std::to_string(i));
                ChildResult r = RunSync(in, self, syncs[i].https ? httpsBase : httpBase, syncs[i].frameRate, folder);
                record(sides[i], r, Complete(in, folder / "mirto"));
                server.WaitForAccessLines(1 + 2 * FILE_COUNT);
                sides[i].connections.push_back(ContentConnections(server));
            }
            // Each side's result before its folder is checked: arguments have no order of their own.
            ChildResult r = RunCurl(in, httpsBase, true, in.dir / "curl-https");
            record(curlHttps, r, Complete(in, in.dir / "curl-https"));
            r = RunCurl(in, httpBase, false, in.dir / "curl-http");
            record(curlHttp, r, Complete(in, in.dir / "curl-http"));
        }

        std::printf("%d files of %zu KiB, %.0f ms latency from the client, %d at once, %d run(s), median seconds:\n",
                    FILE_COUNT, FILE_BYTES / 1024, LATENCY_SECONDS * 1000, PARALLEL, runs);
        for (const Side& s : sides) {
            std::string each;
            for (double t : s.seconds) each += (each.empty() ? "" : " ") + std::to_string(t).substr(0, 5);
            std::string connections;
            if (!s.connections.empty()) connections = ", " + std::to_string(Median(s.connections)) + " connection(s)";
            std::printf("  %-36s %7.2f s  (cpu %.2f s%s; runs: %s)%s\n", s.name.c_str(), Median(s.seconds),
                        Median(s.cpuSeconds), connections.c_str(), each.c_str(),
                        s.ok ? "" : "  (FAILED or incomplete)");
        }
        const double curl = Median(curlHttps.seconds);
        // Sides 0 and 1 unpaced, 2 and 3 at the launcher's pacing.
        for (size_t h2 : {size_t{0}, size_t{2}}) {
            const double https = Median(sides[h2].seconds), http = Median(sides[h2 + 1].seconds);
            std::printf("  %s: / http/1.1 %.2f, / curl --http2 %.2f\n", sides[h2].name.c_str(),
                        http > 0 ? https / http : 0.0, curl > 0 ? https / curl : 0.0);
        }
        std::printf("  round-trip bound (2 requests per file, 8 at once): %.2f s\n",
                    2.0 * FILE_COUNT * LATENCY_SECONDS / PARALLEL);
        return std::all_of(sides.begin(), sides.end(), [](const Side& s) { return s.ok; }) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "HttpsSyncBench: %s\n", e.what());
        return 1;
    }
}
