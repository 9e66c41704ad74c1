#include "Main/update/FirstRunExtraction.h"

#include "Main/update/ContentFiles.h"
#include "Main/update/ContentPath.h"
#include "Main/update/ContentSettleState.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/LinkSafeFiles.h"
#include "Main/update/PackagedRecord.h"
#include "Main/update/TargetFolders.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"
#include "Core/utils/Utils.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/device/Application.h"
#include "engine/net/WebFetch.h"
#include "engine/runtime/Engine.h"

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr const char* EXTRACT_CAPTION = "正在解压资源:";

bool ReadsPackageByWeb() { return engine::Application::Platform() == engine::RuntimePlatform::Android; }

using engine::ParentFolder;

// Lines split at CR, LF or CR LF; empty lines name nothing and are dropped.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
        if (i > start) lines.emplace_back(text.substr(start, i - start));
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    return lines;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out || !out.flush()) throw std::runtime_error("cannot write \"" + path + "\"");
}

// The target made writable without following a link, then replaced by the copy.
void CopyInto(const std::string& from, const std::string& to) {
    ContentFiles::RemoveFile(to);
    engine::CopyFile(from, to);
}

void WriteInto(const std::string& to, const std::vector<uint8_t>& bytes) {
    ContentFiles::RemoveFile(to);
    WriteWholeFile(to, bytes);
}

// Copies a packaged file to a target that should not exist yet, created relative to its open
// folder. Whatever is found in its place (a link, a file, a folder) is removed the link-safe way
// first, as a replacing copy would.
void CopyToNew(const std::string& from, const std::string& to, int folderFd) {
    const std::string leaf = to.substr(to.rfind('/') + 1);
    if (engine::CopyFileToNew(from, folderFd, leaf, to)) return;
    ContentFiles::RemoveFile(to);
    if (!engine::CopyFileToNew(from, folderFd, leaf, to))
        throw std::runtime_error("cannot copy '" + from + "' to '" + to + "': something keeps appearing in its place");
}

// Path and digest of one packaged list line; the path exactly as written.
std::pair<std::string, std::string> SplitLine(const std::string& line) {
    const size_t bar = line.find('|');
    std::string digest;
    if (bar != std::string::npos) digest = line.substr(bar + 1, line.find('|', bar + 1) - bar - 1);
    return {line.substr(0, bar), digest};
}

} // namespace

engine::Routine FirstRunExtraction::OnExtractResource() {
    try {
        engine::Log::Error("开始解压资源文件");
        m_Settle.MarkUnsettled();
        m_Host.ShowMessage("", EXTRACT_CAPTION, 0.0f);
        const std::string source = GameConfig::AppContentPath();
        const std::string target = GameConfig::DataPath();
        // A data folder that is a link loses the link, never the contents of what it points at.
        LinkSafeFiles::RemoveTree(target);
        ContentFiles::PrepareFolder(target);
        co_await m_Host.StartRoutine(ExtractPackagedList(source, target), "ExtractPackagedList");
        co_await m_Host.StartRoutine(ExtractListedFiles(source, target), "ExtractListedFiles");
        co_await m_Host.StartRoutine(ExtractPackagedRecord(source, target), "ExtractPackagedRecord");
    } catch (const std::exception& e) {
        m_Host.FailUpdate(std::string("first-run extraction: ") + e.what());
    }
}

engine::Routine FirstRunExtraction::ExtractPackagedList(std::string source, std::string target) {
    const std::string listTarget = target + "files.txt";
    ContentFiles::RemoveFile(listTarget);
    if (ReadsPackageByWeb()) {
        auto fetch =
            std::make_unique<engine::WebFetch>(source + "files.txt", UpdateSettings::Current().maxFileListBytes);
        co_await *fetch;
        if (fetch->Error().empty())
            WriteInto(listTarget, fetch->Bytes());
        else
            engine::Log::Error("packaged file list \"" + fetch->Url() + "\" cannot be read: " + fetch->Error());
    } else if (engine::FileExists(source + "files.txt")) {
        CopyInto(source + "files.txt", listTarget);
    }
    m_Host.GetEngine().RequestReadyFrame();
    co_await engine::EndOfFrame{};
}

engine::Routine FirstRunExtraction::ExtractListedFiles(std::string source, std::string target) {
    const std::string listTarget = target + "files.txt";
    if (!engine::FileExists(listTarget)) co_return;
    const std::vector<std::string> lines = SplitLines(engine::ReadFileBytes(listTarget));
    engine::Log::Error("解压资源文件数量:" + std::to_string(lines.size()));
    size_t copied = 0;
    // The folder was emptied above, so a target exists only if this run wrote it (a path
    // listed twice); remembering them saves a look at the disk for every file.
    std::unordered_set<std::string> written;
    TargetFolders folders(GameConfig::DataPath());
    for (const std::string& line : lines) {
        const auto [path, digest] = SplitLine(line);
        if (auto why = ContentPath::Problem(path)) {
            engine::Log::Error("packaged file list: line \"" + engine::Log::Quote(line) + "\" skipped, " + *why);
            continue;
        }
        const std::string from = source + path;
        const std::string to = target + path;
        engine::Log::Info("正在解压文件:>" + from);
        const int folderFd = folders.Get(ParentFolder(to));
        engine::Log::Error("解压目标文件:" + to);

        if (written.count(to)) {
            if (digest == Utils::md5file(to)) continue;
            ContentFiles::RemoveFile(to);
        }
        if (ReadsPackageByWeb()) {
            auto fetch = std::make_unique<engine::WebFetch>(from);
            co_await *fetch;
            if (!fetch->Error().empty()) {
                engine::Log::Error("packaged file list: line \"" + engine::Log::Quote(line) +
                                   "\" skipped, the package has no " + from + ": " + fetch->Error());
                continue;
            }
            WriteInto(to, fetch->Bytes());
            m_Host.GetEngine().RequestReadyFrame();
            co_await engine::NextFrame{};
        } else {
            try {
                CopyToNew(from, to, folderFd);
            } catch (const std::exception&) {
                if (engine::FileExists(from)) throw;
                engine::Log::Error("packaged file list: line \"" + engine::Log::Quote(line) +
                                   "\" skipped, the package has no " + from);
                continue;
            }
        }
        written.insert(to);
        ++copied;
        m_Host.ShowMessage("", EXTRACT_CAPTION, static_cast<float>(copied) / static_cast<float>(lines.size()));
        m_Host.GetEngine().RequestReadyFrame();
        co_await engine::EndOfFrame{};
    }
}

engine::Routine FirstRunExtraction::ExtractPackagedRecord(std::string source, std::string target) {
    // Written last and whole: an extraction cut off before this point leaves no local record, so
    // the next start wipes and extracts again from the beginning. Only a record that reads as one
    // may become the local record: anything else would be taken for a missing record at the next
    // start and extracted again, or break the version check.
    const std::string recordSource = source + "version.txt";
    const std::string recordTarget = target + "version.txt";
    std::string bytes;
    if (PackagedRecord::FetchedByWeb()) {
        auto fetch = std::make_unique<engine::WebFetch>(recordSource, UpdateSettings::Current().maxVersionRecordBytes);
        co_await *fetch;
        if (!fetch->Error().empty())
            throw std::runtime_error("packaged version record \"" + recordSource +
                                     "\" cannot be read: " + fetch->Error());
        bytes = fetch->Text();
    } else {
        if (!engine::FileExists(recordSource))
            throw std::runtime_error("packaged version record \"" + recordSource + "\" is missing");
        bytes = engine::ReadFileBytes(recordSource);
    }
    (void)PackagedRecord::Parse(recordSource, bytes);
    ContentFiles::RemoveFile(recordTarget);
    engine::AtomicWriteFile(recordTarget, bytes);
    if (PackagedRecord::FetchedByWeb()) {
        m_Host.GetEngine().RequestReadyFrame();
        co_await engine::NextFrame{};
    }
}
