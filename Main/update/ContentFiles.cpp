#include "Main/update/ContentFiles.h"

#include "Core/config/GameConfig.h"
#include "Main/update/LinkSafeFiles.h"

#include "engine/core/FileUtil.h"

#include <cstdio>
#include <stdexcept>

std::string ContentFiles::PatchFolder() {
    std::string data = GameConfig::DataPath();
    while (data.size() > 1 && data.back() == '/') data.pop_back();
    return data + ".patches/";
}

std::string ContentFiles::RootOf(const std::string& path) {
    if (std::string data = GameConfig::DataPath(); LinkSafeFiles::IsBelow(data, path)) return data;
    // The folder itself is made when first needed; a link in its place is removed, not followed.
    if (std::string patches = PatchFolder(); LinkSafeFiles::IsBelow(patches, path)) return patches;
    return {};
}

void ContentFiles::PrepareFile(const std::string& localPath) {
    const std::string root = RootOf(localPath);
    if (!root.empty()) {
        LinkSafeFiles::PrepareFile(root, localPath);
        return;
    }
    // Outside the data folder (tests point a worker anywhere): a plain create.
    if (std::FILE* f = std::fopen(localPath.c_str(), "ab"))
        std::fclose(f);
    else
        throw std::runtime_error("cannot write file '" + localPath + "'");
}

void ContentFiles::PrepareFolder(const std::string& folder) {
    const std::string root = GameConfig::DataPath();
    // folder + "/x" lies below the root when the folder is the root itself or inside it.
    if (LinkSafeFiles::IsBelow(root, folder + "/x"))
        LinkSafeFiles::PrepareFolder(root, folder);
    else
        engine::CreateDirectories(folder);
}

void ContentFiles::RemoveFile(const std::string& localPath) {
    const std::string root = RootOf(localPath);
    if (!root.empty())
        LinkSafeFiles::RemoveFile(root, localPath);
    else
        std::remove(localPath.c_str());
}
