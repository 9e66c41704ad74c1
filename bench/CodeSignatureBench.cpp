// Cost of checking a code file's signature before loading it, beside the peer tool sha512sum
// hashing the same file (Ed25519 verification hashes the whole message with SHA-512 once).
#include "engine/hotcode/CodeSignature.h"
#include "engine/hotcode/VerifiedCodeLoader.h"
#include "support/ScratchDir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The path lies inside scratch, so the fixture has to be held for as long as the file is used.
struct Fixture {
    std::unique_ptr<testsupport::ScratchDir> scratch = std::make_unique<testsupport::ScratchDir>("mirto_sig_bench");
    std::string path;
    std::vector<uint8_t> publicKey;
};

Fixture MakeFile(size_t size) {
    Fixture f;
    const auto path = *f.scratch / ("file_" + std::to_string(size) + ".bytes");
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // A fixed pattern (7, 138, 13, ...) gives the same content on each run.
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    const auto keys = engine::CodeSignature::GenerateKeyPair();
    const auto sig = engine::CodeSignature::Sign(keys.secretKey, bytes);
    // The temporary stream closes at the end of the statement, so the file is fully written before
    // anything reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    std::ofstream(path.string() + ".sig", std::ios::binary).write(reinterpret_cast<const char*>(sig.data()), 64);
    f.path = path.string();
    f.publicKey = keys.publicKey;
    return f;
}

void BM_ReadAndVerify(benchmark::State& state) {
    const Fixture f = MakeFile(static_cast<size_t>(state.range(0)));
    // Key generation, signing and writing happen before the loop and are not timed; each iteration
    // calls ReadVerified on the same path.
    const engine::VerifiedCodeLoader loader(f.publicKey);
    for (auto _ : state) {
        benchmark::DoNotOptimize(loader.ReadVerified(f.path));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Sha512sumPeer(benchmark::State& state) {
    const Fixture f = MakeFile(static_cast<size_t>(state.range(0)));
    // The timing of this side includes starting a shell and the tool, which weighs more on the
    // small file.
    const std::string command = "sha512sum " + f.path + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sha512sum failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

// Sizes are 1 MiB and 16 MiB. Wall time is used on both sides because the peer works in a child
// process, whose processor time is not counted in this one.
BENCHMARK(BM_ReadAndVerify)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha512sumPeer)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
