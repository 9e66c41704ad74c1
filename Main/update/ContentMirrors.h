// The base addresses that serve the same content, in order (the first is GameConfig's content
// server, so the content base URL and DownloadActiveUrl stay its), and which of them the update
// flow uses: the release mirror, which the version record comes from (the first that answers:
// a failed fetch moves it on to the next one for the next attempt) and the lists with it; and, per
// file, the mirror of its next attempt (the release mirror first, the next one after each failed
// attempt). Moving on costs no extra request: the retries keep their pace, so an outage of every
// mirror makes as many requests as one dead server. Every byte is still checked against the lists.
// Thread rule: main thread. Lifetime: one process-wide value, held by engine::ProcessState.
#pragma once

#include <cstddef>
#include <string>

class ContentMirrors {
public:
    static ContentMirrors& Current();

    // GameConfig's server and UpdateSettings' further mirrors; at least one.
    size_t Count() const;
    // Mirror i's base address, without a trailing "/".
    std::string Base(size_t mirror) const;
    // url (made under GameConfig's server base) as served by mirror; unchanged for the first.
    std::string OnMirror(const std::string& url, size_t mirror) const;
    size_t Next(size_t mirror) const { return (mirror + 1) % Count(); }
    // "mirror 2 of 3 (http://host:port)", for the log and the view.
    std::string Name(size_t mirror) const;

    size_t ReleaseMirror() const { return m_Release < Count() ? m_Release : 0; }
    // The version record could not be had from the release mirror: the next attempt asks the next.
    void ReleaseMirrorFailed() { m_Release = Next(ReleaseMirror()); }

private:
    size_t m_Release = 0;
};
