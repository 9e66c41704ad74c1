// content: turns a source folder into what the content server must serve, and optionally the
// packaged content of the app. Source layout:
//   <src>/main/...             the main content, laid out as in the data folder (files.txt, Hall.zip);
//                              the code module "HotFix.dll.bytes" and its libraries live here too
//   <src>/modules/<Name>/...   one folder per game module, laid out as in the data folder ("<Name>.txt")
// Output: version.txt, files.txt, one <Name>.txt per module, Hall.zip and a copy of every file,
// into an empty --out (--clean empties it first, so files deleted from the source never linger).
// Every file whose name ends in ".dll.bytes" gets a ".sig" when a secret key is given, and the
// folder then gets the signed "manifest.json" of its version record, lists and archive; without a
// key a warning says that the module cannot start under a key. --packaged writes the app's packaged
// content in the layout --platform reads: DIR/StreamingAssets/ (other, osx-editor, webgl, whose
// folder is published beside the page), DIR/Raw/ (ios), or DIR itself as the app archive holding
// assets/ (android). --previous DIR (repeatable: earlier releases' server folders, kept for this)
// adds patches from their versions of each changed file and compressed whole forms, listed in
// "patches.idx" (PatchPacker); --compress adds the compressed forms alone. The same input gives
// byte-identical output (apart from the manifest's serial and expiry): lists and archive entries
// are sorted, times are fixed.
#include "tools/pack/ManifestWriter.h"
#include "tools/pack/PackCommand.h"
#include "tools/pack/PackFiles.h"
#include "tools/pack/PatchPacker.h"
#include "tools/zip/ZipArchiveWriter.h"

#include "Main/update/ListEntryName.h"
#include "Main/update/PatchIndex.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"
#include "engine/hotcode/CodeSignature.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

struct ContentFile {
    std::string path; // relative, "/"-separated
    fs::path source;
};

bool IsCodeFile(const std::string& path) {
    const std::string suffix = ".dll.bytes";
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every regular file below dir, sorted by its relative path; records of unfinished downloads and
// (when re-signing) old signatures are not content.
std::vector<ContentFile> Collect(const fs::path& dir, bool dropSignatures) {
    std::vector<ContentFile> out;
    if (!fs::exists(dir)) return out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_symlink()) throw std::runtime_error("symbolic links are not content: " + e.path().string());
        if (!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), dir).generic_string();
        if (EndsWith(rel, ".part")) continue;
        if (dropSignatures && EndsWith(rel, engine::CodeSignature::SIGNATURE_SUFFIX)) continue;
        // A name the launcher would read, store or request differently would be fetched for
        // ever under a name the server does not have.
        if (auto why = ListEntryName::Problem(rel))
            throw std::runtime_error("content path \"" + engine::Log::Quote(rel) + "\" (in " + dir.string() +
                                     ") cannot stand in a file list: " + *why);
        // The patch index and its patches live beside the content on the server.
        if (rel == PatchIndex::FILE_NAME || rel.rfind(PatchIndex::FOLDER, 0) == 0)
            throw std::runtime_error("content path \"" + engine::Log::Quote(rel) + "\" (in " + dir.string() +
                                     ") is reserved for the patch index and its patches");
        out.push_back({rel, e.path()});
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return out;
}

void CopyInto(const fs::path& outDir, const ContentFile& f) {
    fs::path target = outDir / f.path;
    fs::create_directories(target.parent_path());
    engine::CopyFile(f.source.string(), target.string());
}

std::string ListOf(const std::vector<ContentFile>& files) {
    std::string list;
    for (auto& f : files)
        list +=
            f.path + "|" + engine::Md5File(f.source.string()) + "|" + std::to_string(fs::file_size(f.source)) + "\n";
    return list;
}

class ContentCommand final : public PackCommand {
public:
    void Configure(CLI::App& c) override {
        c.add_option("--src", m_Src, "source folder (main/, modules/<Name>/)")
            ->required()
            ->check(CLI::ExistingDirectory);
        c.add_option("--out", m_Out, "content server folder to write (the content base URL names it)")->required();
        c.add_option("--large", m_Large, "largeVersion: generation of the app package")->required();
        c.add_option("--zip", m_Zip, "zipVersion: generation of the package archive")->required();
        c.add_option("--small", m_Small, "smallVersion: generation of the main file list")->required();
        c.add_option("--secret", m_Secret, "secret key file: sign every *.dll.bytes");
        c.add_option("--manifest-days", m_ManifestDays, "days the signed manifest stays valid (with --secret)")
            ->check(CLI::Range(1, 3650));
        c.add_flag("--clean", m_Clean, "empty --out first (without it a non-empty --out is refused)");
        c.add_option("--packaged", m_Packaged,
                     "also write the app's packaged content for --platform: DIR/StreamingAssets/ (other, osx-editor, "
                     "webgl), DIR/Raw/ (ios), or the app archive DIR with assets/ (android)");
        c.add_option("--platform", m_Platform, "platform whose packaged layout --packaged writes")
            ->check(CLI::IsMember({"android", "ios", "webgl", "osx-editor", "other"}));
        c.add_option("--previous", m_Previous,
                     "an earlier release's server folder (repeatable): patches from its versions of the files that "
                     "changed, listed in patches.idx with compressed whole forms")
            ->check(CLI::ExistingDirectory);
        c.add_flag("--compress", m_Compress, "list compressed whole forms in patches.idx (also without --previous)");
        c.add_option("--patch-min-size", m_Patch.minSize, "files smaller than this get no patch or compressed form")
            ->check(CLI::Range(int64_t{1}, int64_t{1} << 40));
        c.add_option("--patch-max-ratio", m_Patch.maxRatio,
                     "a patch is kept only when smaller than this part of the file")
            ->check(CLI::Range(0.01, 1.0));
        c.add_option("--patch-max-size", m_Patch.maxSize,
                     "files larger than this get no patch (the launcher's limit must not be lower)")
            ->check(CLI::Range(int64_t{1}, int64_t{1} << 32));
    }

    int Run() override {
        const fs::path src(m_Src), out(m_Out);
        std::vector<uint8_t> secret;
        if (!m_Secret.empty()) secret = PackFiles::ReadKey(m_Secret);
        const bool sign = !secret.empty();
        if (!sign)
            std::cerr << "mirto-pack: warning: no --secret given: the game-logic module is not signed and does not "
                         "start under a public key (only with --allow-unsigned-code)\n";
        // Read before --clean empties the folder: the serial must still grow past it.
        const int64_t previousSerial = sign && fs::exists(out) ? ManifestWriter::PreviousSerial(out) : 0;
        CheckPrevious(out);
        PrepareOut(src, out);

        // Signatures are made in a staging folder so the source is never written to.
        fs::path staging = out / ".pack-staging";
        fs::remove_all(staging);
        std::vector<ContentFile> main = Collect(src / "main", sign);
        if (sign) main = WithSignatures(main, secret, staging / "main");

        std::map<std::string, std::vector<ContentFile>> modules;
        if (fs::exists(src / "modules"))
            for (auto& e : fs::directory_iterator(src / "modules"))
                if (e.is_directory()) {
                    std::string name = e.path().filename().string();
                    CheckModuleName(name);
                    auto files = Collect(e.path(), sign);
                    if (sign) files = WithSignatures(files, secret, staging / "modules" / name);
                    modules[name] = std::move(files);
                }

        fs::create_directories(out);
        nlohmann::ordered_json version = {{"largeVersion", m_Large}, {"zipVersion", m_Zip}, {"smallVersion", m_Small}};
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (auto& [name, files] : modules) list.push_back({{"gameName", name}});
        version["moudleList"] = list;
        const std::string versionText = version.dump();

        engine::AtomicWriteFile((out / "version.txt").string(), versionText);
        engine::AtomicWriteFile((out / "files.txt").string(), ListOf(main));
        for (auto& f : main) CopyInto(out, f);
        for (auto& [name, files] : modules) {
            engine::AtomicWriteFile((out / (name + ".txt")).string(), ListOf(files));
            for (auto& f : files) CopyInto(out, f);
        }
        {
            std::string tmp = (out / "Hall.zip.tmp").string();
            ZipArchiveWriter zip(tmp);
            for (auto& f : main) zip.AddFile(f.path, f.source.string());
            zip.Finish();
            fs::rename(tmp, out / "Hall.zip");
        }
        std::cout << "content: " << main.size() << " main files, " << modules.size() << " modules -> " << m_Out << "\n";
        const bool patches = !m_Previous.empty() || m_Compress;
        if (patches) WritePatches(out, main, modules);
        if (sign) {
            std::vector<std::string> signedNames = {"version.txt", "files.txt", "Hall.zip"};
            // The index carries the size and MD5 of every patch, as a list does of its files.
            if (patches) signedNames.push_back(PatchIndex::FILE_NAME);
            for (auto& [name, files] : modules) signedNames.push_back(name + ".txt");
            ContentManifest manifest =
                ManifestWriter::Write(out, signedNames, secret, int64_t{m_ManifestDays} * 86400, previousSerial);
            std::cout << "manifest: serial " << manifest.serial << ", " << manifest.files.size() << " files, expires "
                      << manifest.expires << "\n";
        }

        if (!m_Packaged.empty()) {
            std::vector<ContentFile> all = main;
            for (auto& [name, files] : modules) all.insert(all.end(), files.begin(), files.end());
            std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.path < b.path; });
            WritePackaged(all, versionText, staging);
        }
        fs::remove_all(staging);
        return 0;
    }

private:
    // The module's list "<name>.txt" is requested like a content file and written beside the
    // main list and the version record.
    static void CheckModuleName(const std::string& name) {
        const std::string list = name + ".txt";
        std::optional<std::string> why = ListEntryName::Problem(list);
        if (!why && list == "files.txt") why = "its list would replace the main list files.txt";
        if (why)
            throw std::runtime_error("module folder \"" + engine::Log::Quote(name) +
                                     "\" cannot name a module list: " + *why);
    }

    // An earlier release must survive this pack: --clean would empty it if it were --out or inside it.
    void CheckPrevious(const fs::path& out) const {
        const fs::path absOut = fs::weakly_canonical(out);
        for (const std::string& dir : m_Previous) {
            const fs::path abs = fs::weakly_canonical(dir);
            auto [o, p] = std::mismatch(absOut.begin(), absOut.end(), abs.begin(), abs.end());
            if (o == absOut.end())
                throw std::runtime_error("--previous " + dir + " lies in --out " + out.string() +
                                         ", which this pack empties: keep earlier releases in folders of their own");
            if (!fs::is_regular_file(abs / "files.txt"))
                throw std::runtime_error("--previous " + dir +
                                         " has no files.txt: it is not a release's server folder");
        }
    }

    void WritePatches(const fs::path& out, const std::vector<ContentFile>& main,
                      const std::map<std::string, std::vector<ContentFile>>& modules) const {
        auto files = [](const std::vector<ContentFile>& list) {
            std::vector<PatchPacker::File> picked;
            for (const ContentFile& f : list) picked.push_back({f.path, f.source});
            return picked;
        };
        std::vector<fs::path> previous(m_Previous.begin(), m_Previous.end());
        PatchPacker packer(out, m_Patch, previous);
        packer.AddList("files.txt", files(main));
        for (const auto& [name, list] : modules) packer.AddList(name + ".txt", files(list));
        const PatchPacker::Summary s = packer.Finish();
        std::cout << "patches: " << s.patches << " patches (" << s.patchBytes << " bytes), " << s.wholes
                  << " compressed files (" << s.wholeBytes << " bytes) -> " << PatchIndex::FILE_NAME << "\n";
    }

    // An empty --out, or one emptied with --clean; never the source or a folder holding it.
    void PrepareOut(const fs::path& src, const fs::path& out) const {
        std::error_code ec;
        if (!fs::exists(out, ec)) return;
        if (!fs::is_directory(out)) throw std::runtime_error("--out " + out.string() + " is not a folder");
        if (fs::is_empty(out)) return;
        if (!m_Clean)
            throw std::runtime_error("--out " + out.string() +
                                     " is not empty: pass --clean to empty it first, so that files deleted from the "
                                     "source do not linger on the server");
        const fs::path absOut = fs::weakly_canonical(out), absSrc = fs::weakly_canonical(src);
        auto [o, s2] = std::mismatch(absOut.begin(), absOut.end(), absSrc.begin(), absSrc.end());
        if (o == absOut.end())
            throw std::runtime_error("--clean would delete the source: --out " + out.string() + " holds --src " +
                                     src.string());
        // Only what an earlier run wrote is emptied, never a folder given by mistake.
        if (!fs::exists(out / "version.txt") && !fs::exists(out / ".pack-staging"))
            throw std::runtime_error(
                "--clean empties only a folder that mirto-pack content wrote (with a version.txt); " + out.string() +
                " has none");
        for (auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    }

    void WritePackaged(const std::vector<ContentFile>& all, const std::string& versionText,
                       const fs::path& staging) const {
        if (m_Platform == "android") {
            // The app archive: the launcher reads "assets/..." entries inside it.
            const fs::path archive(m_Packaged);
            if (archive.has_parent_path()) fs::create_directories(archive.parent_path());
            fs::create_directories(staging);
            engine::AtomicWriteFile((staging / "version.txt").string(), versionText);
            engine::AtomicWriteFile((staging / "files.txt").string(), ListOf(all));
            std::string tmp = archive.string() + ".tmp";
            ZipArchiveWriter zip(tmp);
            zip.AddFile("assets/files.txt", (staging / "files.txt").string());
            for (auto& f : all) zip.AddFile("assets/" + f.path, f.source.string());
            zip.AddFile("assets/version.txt", (staging / "version.txt").string());
            zip.Finish();
            fs::rename(tmp, archive);
            std::cout << "packaged: " << all.size() << " files -> " << archive.string() << " (assets/)\n";
            return;
        }
        fs::path packaged = fs::path(m_Packaged) / (m_Platform == "ios" ? "Raw" : "StreamingAssets");
        fs::remove_all(packaged);
        fs::create_directories(packaged);
        engine::AtomicWriteFile((packaged / "version.txt").string(), versionText);
        engine::AtomicWriteFile((packaged / "files.txt").string(), ListOf(all));
        for (auto& f : all) CopyInto(packaged, f);
        std::cout << "packaged: " << all.size() << " files -> " << packaged.string() << "\n";
    }

    static std::vector<ContentFile> WithSignatures(std::vector<ContentFile> files, const std::vector<uint8_t>& secret,
                                                   const fs::path& staging) {
        std::vector<ContentFile> out = files;
        for (auto& f : files) {
            if (!IsCodeFile(f.path)) continue;
            fs::path sig = staging / (f.path + engine::CodeSignature::SIGNATURE_SUFFIX);
            fs::create_directories(sig.parent_path());
            PackFiles::Write(sig.string(), engine::CodeSignature::Sign(secret, PackFiles::Read(f.source.string())),
                             0644, true);
            out.push_back({f.path + engine::CodeSignature::SIGNATURE_SUFFIX, sig});
        }
        std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.path < b.path; });
        return out;
    }

    std::string m_Src, m_Out, m_Secret, m_Packaged, m_Platform = "other";
    std::vector<std::string> m_Previous;
    PatchPacker::Settings m_Patch;
    bool m_Compress = false;
    bool m_Clean = false;
    int m_Large = 0, m_Zip = 0, m_Small = 0;
    int m_ManifestDays = 30;
};

} // namespace

MIRTO_PACK_COMMAND(ContentCommand, "content",
                   "write a content server folder (and packaged content) from a source folder")
