// The first-run extraction: fills an emptied data folder with the content that ships inside the
// app, the packaged list first, then every file it names (one per frame, so the loading view
// keeps moving), and the packaged version record last of all.
// Thread rule: main thread; its routines are hosted by the orchestrator. Lifetime: owned by the
// orchestrator.
#pragma once

#include "engine/routine/Routine.h"

#include <string>

class ContentSettleState;
class DownLoadManager;

class FirstRunExtraction {
public:
    FirstRunExtraction(DownLoadManager& host, ContentSettleState& settle) : m_Host(host), m_Settle(settle) {}

    engine::Routine OnExtractResource();

private:
    engine::Routine ExtractPackagedList(std::string source, std::string target);
    engine::Routine ExtractListedFiles(std::string source, std::string target);
    engine::Routine ExtractPackagedRecord(std::string source, std::string target);

    DownLoadManager& m_Host;
    ContentSettleState& m_Settle;
};
