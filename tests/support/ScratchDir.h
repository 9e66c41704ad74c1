// A private scratch folder for one test: created fresh under the temporary folder ($TMPDIR) with a
// unique name, removed with everything in it when the helper goes out of scope, so two runs of a
// suite on one machine never share a path. MIRTO_KEEP_SCRATCH=1 keeps it for a post-mortem.
// Thread rule: one owner. Lifetime: the test (or fixture) that holds it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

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
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_Path / relative; }

private:
    std::filesystem::path m_Path;
};

} // namespace testsupport
