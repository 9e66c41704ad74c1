// The patches of a content release: for every listed file that changed against an earlier
// release kept for the purpose (--previous: its packed server folder), a zstd patch from that
// older version, kept only when it is small enough to be worth it, and the file's compressed whole
// form where compression saves enough; both listed in the patch index beside the lists. Files
// smaller than the threshold get neither, files above the size limit no patch (so the memory a
// patch takes stays bounded: both versions are mapped, not read, and the output is capped).
// The same inputs give the same bytes. Thread rule: single-threaded tool. Lifetime: one per pack.
#pragma once

#include "Main/update/FileListMap.h"
#include "Main/update/PatchIndex.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

class PatchPacker {
public:
    struct Settings {
        int64_t minSize = 64 * 1024;
        // A patch is kept only when it is smaller than this fraction of the file.
        double maxRatio = 0.5;
        // The largest file that gets a patch (also what a launcher accepts by default).
        int64_t maxSize = 128 * 1024 * 1024;
        // A compressed whole form is kept only when it saves at least this fraction.
        double minSaving = 0.2;
        bool compressWhole = true;
    };
    struct Summary {
        size_t patches = 0, wholes = 0;
        uint64_t patchBytes = 0, wholeBytes = 0;
    };
    struct File {
        std::string path; // relative, as listed
        std::filesystem::path source;
    };

    PatchPacker(std::filesystem::path out, Settings settings, std::vector<std::filesystem::path> previous);

    // The files of one list of the new release ("files.txt", "<Module>.txt"): each is compared
    // with the same path in that list of every earlier release.
    void AddList(const std::string& listName, const std::vector<File>& files);
    // Writes the index; its patches are already below out/patches/.
    Summary Finish();

private:
    // The version of the file path in that earlier release that may serve as a base: its list
    // entry, when the file there has the listed size and digest.
    struct Base {
        std::string md5;
        std::filesystem::path file;
    };
    std::vector<Base> BasesOf(const std::string& listName, const std::string& path, const std::string& md5);
    const FileListMap* PreviousList(size_t release, const std::string& listName);
    void AddWhole(const File& file, const std::string& md5, int64_t size);
    void AddPatch(const File& file, const std::string& md5, int64_t size, const Base& base);
    // Writes the frame of source (against base when given) to out/relative when it stays within
    // maxBytes; false (nothing written) otherwise.
    bool WriteFrame(const std::filesystem::path& source, const std::filesystem::path* base, uint64_t maxBytes,
                    const std::string& relative);

    std::filesystem::path m_Out;
    Settings m_Settings;
    std::vector<std::filesystem::path> m_Previous;
    std::map<std::pair<size_t, std::string>, FileListMap> m_Lists;
    // The digest each earlier file was found to have (checked once).
    std::map<std::filesystem::path, std::string> m_Checked;
    PatchIndex m_Index;
    Summary m_Summary;
};
