// Extracts the file entries of a package archive into a folder, in stored order, names as UTF-8.
// Nothing is written outside that folder or through a link: such entries are skipped with a warning.
// Thread rule: called on the main thread by the package update; calls share no state.
// Lifetime: stateless; each call opens its archive and closes it before returning.
#pragma once

#include <string>

class ZipUtilitys {
public:
    // Creates extractionPath, then writes every regular file entry below it, replacing files of
    // the same name and keeping all others; folders are created for the files in them only.
    // Skipped with a warning: links, special entries, names that are absolute, climb out, or
    // have an empty segment, and targets whose path inside runs through a link. The reader hands
    // over backslashes as folder separators, so "..\x" counts as climbing out.
    //
    // Throws when extractionPath cannot be created or the archive cannot be opened.
    // A failure while reading entries (damaged data, a file that cannot be written) stops the
    // extraction, is logged at error level, and returns false: the files before it are written,
    // the one it hit may be partly written. The package update must then treat the update as
    // failed (delete the temporary archive, make no completion call) so that the next start
    // downloads it again. Returns true when every entry was read to its end.
    [[nodiscard]] static bool UnzipFile(const std::string& zipFilePath, const std::string& extractionPath);
};
