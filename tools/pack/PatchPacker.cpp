/*
 * Makes the compressed downloads of a new release: patches against the differing copies in
 * previous release folders and, if the settings ask for it, files compressed whole. AddList takes
 * the files of one list, finds their older versions through the same list of each previous
 * release, and keeps a frame only if it stays within its size limit. Each kept frame is entered in
 * a shared index, which also prevents making the same one twice. Finish must come after the last
 * AddList, as it writes the index.
 */
#include "tools/pack/PatchPacker.h"

#include "engine/core/FileUtil.h"
#include "engine/core/MappedFile.h"
#include "engine/core/Md5.h"
#include "engine/core/Zstd.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <span>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Small files get the slow, strong parse; large ones a faster level with long-distance matching,
// which finds what they share with the older version however far apart it lies.
constexpr int64_t STRONG_LEVEL_UP_TO = 8 * 1024 * 1024;
constexpr int STRONG_LEVEL = 19;
constexpr int FAST_LEVEL = 9;

// A read-only mapping of a whole file, with the descriptor it came from.
class Mapped {
public:
    // A constructor that throws does not run the destructor, so the descriptor is closed by hand
    // when mapping fails. An unknown length, reported as negative, is mapped as 0.
    explicit Mapped(const fs::path& path) : m_Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (m_Fd < 0) throw std::runtime_error("cannot open " + path.string());
        const int64_t length = engine::FileLength(path.string());
        try {
            m_Map = engine::MappedFile::ForReading(m_Fd, static_cast<uint64_t>(length < 0 ? 0 : length), path.string());
        } catch (...) {
            ::close(m_Fd);
            throw;
        }
    }
    ~Mapped() { ::close(m_Fd); }
    // A copy would close the same descriptor a second time.
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    std::span<const uint8_t> Bytes() const { return m_Map.Bytes(); }

private:
    int m_Fd;
    engine::MappedFile m_Map;
};

// A file of exactly 8388608 bytes still gets level 19; one byte more gets level 9 with
// long-distance matching. The reach is old plus new size, so without a base it equals the size and
// the window is left alone.
engine::Zstd::Options OptionsFor(uint64_t size, uint64_t reach) {
    engine::Zstd::Options o;
    const bool small = static_cast<int64_t>(size) <= STRONG_LEVEL_UP_TO;
    o.level = small ? STRONG_LEVEL : FAST_LEVEL;
    o.longDistance = !small;
    // Wide enough to reach from the end of the new version back to the start of the old one.
    if (reach > size) o.windowLog = engine::Zstd::WindowLogFor(reach);
    return o;
}

} // namespace

PatchPacker::PatchPacker(fs::path out, Settings settings, std::vector<fs::path> previous)
    : m_Out(std::move(out)), m_Settings(settings), m_Previous(std::move(previous)) {}

// Each list is parsed once per release and then kept. A release without that list is remembered as
// an empty one, so the result is never null.
const FileListMap* PatchPacker::PreviousList(size_t release, const std::string& listName) {
    auto key = std::make_pair(release, listName);
    auto it = m_Lists.find(key);
    if (it == m_Lists.end()) {
        const fs::path path = m_Previous[release] / listName;
        FileListMap list;
        if (fs::is_regular_file(path)) list = FileListMap::Parse(engine::ReadFileBytes(path.string()), listName);
        it = m_Lists.emplace(key, std::move(list)).first;
    }
    return &it->second;
}

// Gives one base per distinct older content. If three releases hold the file with digests A, B and
// A, and the new one is C, the bases are A from the first release and B from the second.
std::vector<PatchPacker::Base> PatchPacker::BasesOf(const std::string& listName, const std::string& path,
                                                    const std::string& md5) {
    std::vector<Base> bases;
    for (size_t r = 0; r < m_Previous.size(); ++r) {
        const RomateFileInfo* old = PreviousList(r, listName)->Find(path);
        // An unchanged file needs no patch, and old versions that are empty or above the size
        // limit are not used as bases.
        if (!old || old->md5 == md5 || old->size <= 0 || old->size > m_Settings.maxSize) continue;
        const fs::path file = m_Previous[r] / path;
        // The digest is remembered per file path, so a file that comes up again is not hashed
        // again. The size is compared first, which spares hashing a file that cannot match.
        auto checked = m_Checked.find(file);
        if (checked == m_Checked.end()) {
            std::string digest;
            if (fs::is_regular_file(file) && !fs::is_symlink(file) &&
                static_cast<int64_t>(fs::file_size(file)) == old->size)
                digest = engine::Md5File(file.string());
            checked = m_Checked.emplace(file, digest).first;
        }
        // A patch only works on the exact bytes it was made from, so a file that differs from its
        // release's list is passed over with a warning, and the other releases are still tried.
        if (checked->second != old->md5) {
            std::cerr << "mirto-pack: warning: " << file.string()
                      << " is not the file its release lists; no patch is made from it\n";
            continue;
        }
        bool seen = false;
        for (const Base& b : bases) seen = seen || b.md5 == old->md5;
        if (!seen) bases.push_back({old->md5, file});
    }
    return bases;
}

// Returns false and leaves no file when the frame exceeds maxBytes. The frame grows under a ".tmp"
// name and is renamed when complete, so the target name never holds a partial frame.
bool PatchPacker::WriteFrame(const fs::path& source, const fs::path* base, uint64_t maxBytes,
                             const std::string& relative) {
    const fs::path target = m_Out / relative;
    fs::create_directories(target.parent_path());
    const fs::path temp = target.string() + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + temp.string());
    bool fits = false;
    try {
        // Opened inside the try, so a source or base that cannot be mapped also gets the temporary
        // file closed and removed.
        Mapped input(source);
        std::optional<Mapped> prefix;
        if (base) prefix.emplace(*base);
        const std::span<const uint8_t> old = prefix ? prefix->Bytes() : std::span<const uint8_t>();
        fits = engine::Zstd::Compress(input.Bytes(), old,
                                      OptionsFor(input.Bytes().size(), old.size() + input.Bytes().size()), maxBytes,
                                      [&](std::span<const uint8_t> piece) {
                                          if (std::fwrite(piece.data(), 1, piece.size(), f) != piece.size())
                                              throw std::runtime_error("cannot write " + temp.string());
                                      });
    } catch (...) {
        std::fclose(f);
        fs::remove(temp);
        throw;
    }
    // Buffered bytes may reach the disk only here, so a full disk can first show as a failing
    // fclose.
    if (std::fclose(f) != 0) {
        fs::remove(temp);
        throw std::runtime_error("cannot write " + temp.string());
    }
    if (!fits) {
        fs::remove(temp);
        return false;
    }
    fs::rename(temp, target);
    return true;
}

void PatchPacker::AddWhole(const File& file, const std::string& md5, int64_t size) {
    // Keyed by content, not path: two files with the same bytes share one frame.
    if (m_Index.FindWhole(md5, size)) return;
    const std::string relative = PatchIndex::WholePath(md5);
    // With a size of 1000 and a minSaving of 0.25 the frame may take 750 bytes; if it needs more,
    // the file gets no whole entry.
    const auto limit = static_cast<uint64_t>(static_cast<double>(size) * (1.0 - m_Settings.minSaving));
    if (!WriteFrame(file.source, nullptr, limit, relative)) return;
    const std::string written = (m_Out / relative).string();
    // The entry carries two pairs of digest and size: those of the original file and those of the
    // compressed frame as written.
    PatchIndex::Entry e{PatchIndex::Kind::Whole, md5, size, {}, relative, engine::FileLength(written),
                        engine::Md5File(written)};
    m_Summary.wholes++;
    m_Summary.wholeBytes += static_cast<uint64_t>(e.size);
    m_Index.Add(std::move(e));
}

void PatchPacker::AddPatch(const File& file, const std::string& md5, int64_t size, const Base& base) {
    if (m_Index.FindPatch(md5, size, base.md5)) return;
    const std::string relative = PatchIndex::PatchPath(md5, base.md5);
    // Strictly smaller than the fraction of the file.
    const double bound = static_cast<double>(size) * m_Settings.maxRatio;
    // For 999 bytes and a maxRatio of 0.5 the bound is 499.5 and the limit 499. A bound below 1
    // gives 0, and no patch is tried.
    const uint64_t limit = bound >= 1.0 ? static_cast<uint64_t>(bound - 1e-9) : 0;
    if (limit == 0 || !WriteFrame(file.source, &base.file, limit, relative)) return;
    const std::string written = (m_Out / relative).string();
    PatchIndex::Entry e{PatchIndex::Kind::Patch, md5, size, base.md5, relative, engine::FileLength(written),
                        engine::Md5File(written)};
    m_Summary.patches++;
    m_Summary.patchBytes += static_cast<uint64_t>(e.size);
    m_Index.Add(std::move(e));
}

void PatchPacker::AddList(const std::string& listName, const std::vector<File>& files) {
    for (const File& file : files) {
        const int64_t size = static_cast<int64_t>(fs::file_size(file.source));
        // Both limits are inclusive, and the check comes before hashing, so files outside the
        // range cost no read.
        if (size < m_Settings.minSize || size > m_Settings.maxSize) continue;
        const std::string md5 = engine::Md5File(file.source.string());
        for (const Base& base : BasesOf(listName, file.path, md5)) AddPatch(file, md5, size, base);
        if (m_Settings.compressWhole) AddWhole(file, md5, size);
    }
}

PatchPacker::Summary PatchPacker::Finish() {
    // The index is written after the frames it names are in place, and atomically, so a reader
    // sees either the old index or the whole new one.
    engine::AtomicWriteFile((m_Out / PatchIndex::FILE_NAME).string(), m_Index.ToText());
    return m_Summary;
}
