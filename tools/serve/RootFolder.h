// The served folder: opens the file a request path names so that nothing outside the folder is
// ever read. Each lookup resolves beneath the folder's own descriptor (openat2 with
// RESOLVE_BENEATH), so a symbolic link may lead anywhere inside the folder but never out of it,
// absolute ones included, and no rename during the lookup changes that. Only regular files are
// served, opened without blocking, so a named pipe cannot hold a worker. Where the kernel has no
// openat2, the resolved path is checked against the folder before the file is opened.
// Thread rule: any thread. Lifetime: the server's; holds the folder's descriptor.
#pragma once

#include "tools/serve/ServedFile.h"

#include <memory>
#include <string>

class RootFolder {
public:
    enum class Lookup { Beneath, ResolvedPath };
    enum class Outcome { Found, Missing, Refused };
    struct Result {
        Outcome outcome = Outcome::Missing;
        std::unique_ptr<ServedFile> file;
    };

    // Throws when the folder cannot be opened. Lookup::Beneath falls back to ResolvedPath where
    // the kernel refuses openat2.
    explicit RootFolder(const std::string& path, Lookup lookup = Lookup::Beneath);
    ~RootFolder();
    RootFolder(const RootFolder&) = delete;
    RootFolder& operator=(const RootFolder&) = delete;

    // relative: a path from RequestPath (no "..", no leading "/"). Refused: it leads out of the
    // folder or may not be read.
    Result Open(const std::string& relative) const;

private:
    int OpenBeneath(const std::string& relative) const;
    int OpenResolved(const std::string& relative) const;

    std::string m_Path; // canonical, without a trailing "/"
    int m_Fd = -1;
    Lookup m_Lookup;
};
