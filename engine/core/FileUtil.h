// Small file-system helpers with clear errors, and the crash-safe whole-file write used for
// records that must never be seen half written.
// Thread rule: any thread; each call stands alone (no shared state).
// Lifetime: free functions; every descriptor opened here is closed before the call returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Replaces the file at path with bytes so that, even if the process or the machine dies at any
// moment, the path holds either its old content or the new content whole. Writes a temporary
// file in the same folder, syncs it, renames it over the target and syncs the folder.
// Throws std::runtime_error naming the path and the reason; the temporary file never remains.
// Durable: the new content survives a power loss once the call returns. AtomicOnly: readers see the
// old or the new content whole, but a crash may lose the write (for records that only save work).
enum class Durability { Durable, AtomicOnly };

void AtomicWriteFile(const std::string& path, std::string_view bytes, Durability durability = Durability::Durable);

// The whole content of a file. Throws std::runtime_error naming the path and the reason.
std::string ReadFileBytes(const std::string& path);

// True when path names an existing file that is not a folder (symbolic links followed).
bool FileExists(const std::string& path);
// True when path names an existing folder (symbolic links followed).
bool DirectoryExists(const std::string& path);

// Creates the folder and any missing parents; an existing folder is fine. Throws when a part of
// the path is a file or the folder cannot be made.
void CreateDirectories(const std::string& path);

// Removes a file or a folder tree (links are removed, never followed). A missing path is fine.
void RemoveAll(const std::string& path);

// Size in bytes of the file at path; -1 when there is no file there (missing, or a folder).
// Throws when the path cannot be examined for another reason (e.g. permission).
int64_t FileLength(const std::string& path);

// Copies src over dst (created or replaced; dst's folder must exist), in the kernel where it can.
// Throws naming both paths on failure; a partly written dst is removed. Copying a file onto
// itself is refused, since truncating the target would destroy the source.
void CopyFile(const std::string& src, const std::string& dst);

// Copies src into a new file called name inside the open folder dirFd, in the kernel where it can.
// Nothing that is already at name is followed or touched (a link, a file, a folder): the call
// returns false. Throws naming src and shown (the target's path for messages) on any other
// failure; a partly written target is removed.
bool CopyFileToNew(const std::string& src, int dirFd, const std::string& name, const std::string& shown);

// The folder part of a '/'-separated path ("a/b/c.txt" -> "a/b"); empty without a '/'.
std::string ParentFolder(const std::string& path);

} // namespace engine
