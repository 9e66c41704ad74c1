// Self-repair: when the versions say current but the code module is missing or damaged (or with
// --repair), every file of the data folder's list is compared and what differs fetched again; code
// refused at load loses the files of it that the main list names, for its sync to fetch anew.
// Thread rule: main thread; its sync is hosted by the orchestrator. Lifetime: owned by the
// orchestrator.
#pragma once

#include "Main/update/FileListMap.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DownLoadManager;
class MainListNames;

class ContentRepair {
public:
    ContentRepair(DownLoadManager& host, MainListNames& mainList) : m_Host(host), m_MainList(mainList) {}

    // The data folder's list, or nullopt when there is none or it is over the list cap (logged);
    // keep: only the entries whose name it accepts (none: every entry).
    static std::optional<FileListMap> ReadLocalList(const std::function<bool(std::string_view name)>& keep = {});
    // True when the local list names the code module or its signature and that file is missing or differs.
    static bool CodeModuleDamaged();
    // Brings every file of the local list in line with its digest, then calls then.
    void RepairThen(std::function<void()> then);
    // Removes those of the files (names in the data folder) that the main list names; false when
    // it names none of them (then nothing is removed).
    bool RemoveRefusedCode(const std::vector<std::string>& files);

private:
    DownLoadManager& m_Host;
    MainListNames& m_MainList;
};
