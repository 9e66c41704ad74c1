// Opens the folders of a path below a root folder one at a time (openat with O_NOFOLLOW), so no
// symbolic link on the way is ever followed. What a link met means is the caller's: the sync
// removes it and goes on (LinkSafeFiles), the package extraction refuses the entry (ZipUtilitys).
// Thread rule: one walker per thread. Lifetime: borrows the root's descriptor, which must outlive
// it; the last folder opened stays open (archives list a folder's files together) until the next.
#pragma once

#include <string>
#include <vector>

class LinkSafeWalker {
public:
    enum class OnLink {
        Remove, // unlink the link (with a warning) and create a real folder in its place
        Refuse, // stop: Open reports the link and changes nothing
    };

    // shownRoot prefixes the folder names in errors and warnings ("" shows them relative).
    LinkSafeWalker(int rootFd, std::string shownRoot, OnLink onLink);
    ~LinkSafeWalker();
    LinkSafeWalker(const LinkSafeWalker&) = delete;
    LinkSafeWalker& operator=(const LinkSafeWalker&) = delete;

    // The descriptor of the folder segments[0..count) (the root for 0), owned by the walker.
    // create: missing folders are made, else -1 when one is missing. -1 too when a link is on the
    // way under OnLink::Refuse; linkPath then names it (relative to the root). Throws
    // std::runtime_error naming the folder when it cannot be opened or created.
    int Open(const std::vector<std::string>& segments, size_t count, bool create, std::string* linkPath = nullptr);

    static bool IsLinkAt(int dirFd, const std::string& name);
    // Unlinks the link name in dirFd with a warning naming shown; a link already gone is fine.
    static void RemoveLinkAt(int dirFd, const std::string& name, const std::string& shown);

private:
    void Close();

    int m_RootFd;
    std::string m_ShownRoot;
    OnLink m_OnLink;
    int m_Open = -1;
    std::vector<std::string> m_OpenSegments;
};
