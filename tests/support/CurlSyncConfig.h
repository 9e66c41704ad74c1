// A curl config file that fetches files the way the launcher's sync does, so benchmarks can put
// curl beside it: for each, a HEAD and then a GET of the whole body as a range, all in one curl
// invocation (one connection), each body written to its path (folders made as needed).
// Thread rule: any thread. Lifetime: the file is the caller's.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// fetches: (url, where its body goes); each: lines given to every transfer (curl forgets a
// transfer's options at "next", such as "http2" or "cacert = ..."). Throws when the config cannot
// be written.
inline void WriteCurlSyncConfig(const std::filesystem::path& config,
                                const std::vector<std::pair<std::string, std::filesystem::path>>& fetches,
                                const std::string& each = {}) {
    std::ofstream cfg(config);
    for (size_t i = 0; i < fetches.size(); ++i) {
        const auto& [url, out] = fetches[i];
        cfg << each << "url = \"" << url << "\"\nhead\noutput = \"/dev/null\"\nnext\n";
        cfg << each << "url = \"" << url << "\"\nrange = \"0-\"\noutput = \"" << out.string() << "\"\ncreate-dirs\n";
        if (i + 1 < fetches.size()) cfg << "next\n";
    }
    cfg.close();
    if (!cfg) throw std::runtime_error("cannot write the curl config " + config.string());
}

} // namespace testsupport
