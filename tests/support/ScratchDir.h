// A private scratch folder for one test: created fresh under the temporary folder ($TMPDIR) with a
// unique name, removed with everything in it when the helper goes out of scope, so two runs of a
// suite on one machine never share a path. MIRTO_KEEP_SCRATCH=1 keeps it for a post-mortem. A folder
// that cannot be removed is named on stderr and listed for TakeUnremoved(), which the suites' test
// listener turns into a failure of the test that made it (benchmarks have only the message).
// Thread rule: one owner per folder. Lifetime: the test (or fixture) that holds it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testsupport {

class ScratchDir {
public:
    // parent: where to create it (another file system, for benchmarks); empty: the temporary folder.
    explicit ScratchDir(const std::string& prefix = "mirto", const std::filesystem::path& parent = {}) {
        const std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path() : parent;
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder from " + pattern);
        m_Path = pattern;
    }
    ~ScratchDir() {
        const char* keep = std::getenv("MIRTO_KEEP_SCRATCH");
        if (keep && std::string(keep) == "1") return;
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
        if (!ec) return;
        const std::string entry = m_Path.string() + " (" + ec.message() + ")";
        std::fprintf(stderr, "ScratchDir: the scratch folder %s was not removed\n", entry.c_str());
        std::lock_guard lock(UnremovedMutex());
        Unremoved().push_back(entry);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_Path / relative; }

    // The folders (each with the reason) whose removal failed since the last call.
    static std::vector<std::string> TakeUnremoved() {
        std::lock_guard lock(UnremovedMutex());
        return std::exchange(Unremoved(), {});
    }

private:
    static std::mutex& UnremovedMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Unremoved() {
        static std::vector<std::string> entries;
        return entries;
    }

    std::filesystem::path m_Path;
};

} // namespace testsupport
