// A package archive as a content server may send it, extracted into a scratch data folder: any
// bytes must extract, stop with an error or be refused, and nothing may appear outside the data
// folder or as a link inside it. The same bytes are also read as a "jar:" package entry.
#include "FuzzSupport.h"

#include "Main/update/ZipUtilitys.h"

#include "engine/assets/ZipEntryReader.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

void Fail(const std::string& why, const fs::path& path) {
    std::fprintf(stderr, "%s: %s\n", why.c_str(), path.string().c_str());
    std::abort();
}

// The scratch folder may hold the archive, the folder "box" and, inside it, only "data".
void CheckNothingEscaped(const fs::path& scratch, const fs::path& archive, const fs::path& box, const fs::path& data) {
    for (auto it = fs::recursive_directory_iterator(scratch); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (p == archive || p == box || p == data) continue;
        auto rel = p.lexically_relative(data);
        if (rel.empty() || *rel.begin() == "..") Fail("written outside the data folder", p);
        if (it->is_symlink()) Fail("link created inside the data folder", p);
    }
}

// A highly compressed entry must not fill the machine's disk while the campaign runs: a file
// written past this size fails with EFBIG (an extraction error) instead of raising SIGXFSZ.
constexpr rlim_t MAX_FILE_BYTES = 16 * 1024 * 1024;

void LimitFileSize() {
    static const bool once = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{MAX_FILE_BYTES, MAX_FILE_BYTES};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return true;
    }();
    (void)once;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::QuietBoundedLogs();
    LimitFileSize();
    const fs::path scratch = fuzzsupport::FreshScratch("zip");
    const fs::path archive = scratch / "in.zip", box = scratch / "box", dataFolder = box / "data";
    {
        std::ofstream out(archive, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        (void)ZipUtilitys::UnzipFile(archive.string(), dataFolder.string() + "/");
    } catch (const std::exception&) {
    }
    CheckNothingEscaped(scratch, archive, box, dataFolder);
    try {
        (void)engine::ZipEntryReader::ReadEntry(archive.string(), "assets/version.txt");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
