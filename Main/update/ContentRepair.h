// Self-repair: when the versions say the content is current but the code module is missing or
// damaged (or the launcher was asked with --repair), every file of the data folder's list is
// compared with its digest and what differs is fetched again before the start. After the boot
// component found the code refused at load, the code files the main list names go, so that the
// sync of the main list that follows fetches them anew.
// Thread rule: main thread; the repair's sync is hosted by the orchestrator. Lifetime: owned by
// the orchestrator.
#pragma once

#include "Main/update/FileListMap.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class DownLoadManager;
class MainListNames;

class ContentRepair {
public:
    ContentRepair(DownLoadManager& host, MainListNames& mainList) : m_Host(host), m_MainList(mainList) {}

    // The data folder's list, or nullopt when there is none or it is over the list cap (logged).
    static std::optional<FileListMap> ReadLocalList();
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
