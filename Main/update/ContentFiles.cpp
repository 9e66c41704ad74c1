#include "Main/update/ContentFiles.h"

#include "Core/config/GameConfig.h"
#include "Main/update/LinkSafeFiles.h"

#include "engine/core/FileUtil.h"

#include <cstdio>
#include <stdexcept>

void ContentFiles::PrepareFile(const std::string& localPath) {
    const std::string root = GameConfig::DataPath();
    if (LinkSafeFiles::IsBelow(root, localPath)) {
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
    const std::string root = GameConfig::DataPath();
    if (LinkSafeFiles::IsBelow(root, localPath))
        LinkSafeFiles::RemoveFile(root, localPath);
    else
        std::remove(localPath.c_str());
}
