// Whether the data folder's content may not have reached the disk yet. An update writes a marker
// beside the data folder ("<data folder>.unsettled", holding the system's boot id) durably before
// its first write, and the marker goes once the file system was flushed after the version record.
// A marker from an earlier boot means the system went down before that flush: the version record
// may then say current over content that never reached the disk, so it is checked file by file.
// Thread rule: any thread (one launcher per data folder, see DataFolderLock); ContentSettleFlush
// settles on a thread of its own. Lifetime: static functions; the marker lives on disk.
#pragma once

#include <string>

class ContentSettleMarker {
public:
    enum class State { None, ThisBoot, EarlierBoot };

    // dataFolder with or without its trailing slash.
    static std::string PathFor(const std::string& dataFolder);
    // Writes the marker durably; throws std::runtime_error naming it.
    static void Mark(const std::string& dataFolder);
    static State Read(const std::string& dataFolder);
    // Flushes the file system that holds the data folder, then removes the marker unless it was
    // written again meanwhile. Throws std::runtime_error naming what failed.
    static void Settle(const std::string& dataFolder);
    // The kernel's id of this boot; empty where the system has none.
    static std::string BootId();
};
