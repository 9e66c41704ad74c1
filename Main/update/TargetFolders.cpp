/*
 * Caches one open descriptor per folder path: Get returns a held one or makes room and calls Open,
 * and the destructor closes the rest.
 */
#include "Main/update/TargetFolders.h"

#include "Main/update/LinkSafeFiles.h"

#include "engine/core/FileUtil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

TargetFolders::~TargetFolders() {
    for (const auto& [path, fd] : m_Open) ::close(fd);
}

int TargetFolders::Get(const std::string& folder) {
    if (auto it = m_Open.find(folder); it != m_Open.end()) return it->second;
    // A descriptor handed out earlier may be the one closed here, so callers should use it before
    // the next Get and never close it themselves.
    if (m_Open.size() >= MAX_OPEN) {
        ::close(m_Open.begin()->second);
        m_Open.erase(m_Open.begin());
    }
    // Opened before it is stored: a throw leaves no entry behind.
    const int fd = Open(folder);
    m_Open.emplace(folder, fd);
    return fd;
}

int TargetFolders::Open(const std::string& folder) const {
    if (LinkSafeFiles::IsBelow(m_Root, folder + "/x")) return LinkSafeFiles::OpenFolder(m_Root, folder);
    // Outside the data folder (tests point the flow anywhere): a plain folder.
    engine::CreateDirectories(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open folder '" + folder + "': " + std::strerror(errno));
    return fd;
}
