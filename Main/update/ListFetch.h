// Fetching a file list from the content server: each failed fetch is followed by a fresh attempt
// with a new stamp, spaced by the back-off (a list refused under the signed manifest after a
// pause), until it arrives or the update failed; then it is read into its entries.
// Thread rule: main thread; the fetch runs as a routine hosted by the orchestrator. Lifetime:
// owned by the orchestrator.
#pragma once

#include "Main/update/FileListMap.h"

#include "engine/routine/Routine.h"

#include <memory>
#include <optional>
#include <string>

class DownLoadManager;
class SignedContentGate;

class ListFetch {
public:
    ListFetch(DownLoadManager& host, const SignedContentGate& signedContent) : m_Host(host), m_Signed(signedContent) {}

    // Fetches a list into text.
    engine::Routine FetchList(std::string fileTxt, std::shared_ptr<std::string> text);
    // Fetches a list and reads its entries (the data folder made first); entries stays unset when
    // the update failed meanwhile. Throws when the list cannot be read.
    engine::Routine FetchEntries(std::string fileTxt, std::shared_ptr<std::optional<FileListMap>> entries,
                                 std::shared_ptr<std::string> text);

private:
    DownLoadManager& m_Host;
    const SignedContentGate& m_Signed;
};
