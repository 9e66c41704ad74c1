/*
 * Reads whole files and keys, and writes files so that the target name appears only once its
 * content is complete and flushed. Write fills a temporary file beside the target, then renames it
 * over the old file or, without overwrite, links it to a free name.
 */
#include "tools/pack/PackFiles.h"

#include "engine/core/FileUtil.h"

#include "engine/hotcode/CodeSignature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace {

std::string Errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

std::vector<uint8_t> PackFiles::Read(const std::string& path) {
    const std::string bytes = engine::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::string PackFiles::ReadText(const std::string& path) { return engine::ReadFileBytes(path); }

void PackFiles::Write(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode, bool overwrite) {
    if (!overwrite && access(path.c_str(), F_OK) == 0) {
        throw std::runtime_error(path + " already exists (use --force to replace it)");
    }
    std::random_device random;
    const std::string temp = path + ".tmp" + std::to_string(random());
    // O_EXCL makes a clash with an existing temporary name an error instead of writing into that
    // file.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        throw std::runtime_error(Errno("cannot create", temp));
    }
    // The message is built by the caller before this runs, so close and unlink cannot change the
    // errno it reports.
    auto fail = [&](const std::string& message) {
        close(fd);
        unlink(temp.c_str());
        throw std::runtime_error(message);
    };
    // The umask may only narrow the mode; make sure it is exactly what was asked for.
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        fail(Errno("cannot set the mode of", temp));
    }
    size_t written = 0;
    // One write may take only part of the bytes, so the loop continues from what was written; an
    // interrupted call is simply repeated.
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail(Errno("cannot write", temp));
        }
        written += static_cast<size_t>(n);
    }
    // Flushed before the file gets its final name, so a crash does not leave that name on
    // incomplete content.
    if (fsync(fd) != 0) {
        fail(Errno("cannot flush", temp));
    }
    if (close(fd) != 0) {
        unlink(temp.c_str());
        throw std::runtime_error(Errno("cannot close", temp));
    }
    // link() refuses an existing target, which closes the race between the check above and here.
    const int placed = overwrite ? rename(temp.c_str(), path.c_str()) : link(temp.c_str(), path.c_str());
    if (placed != 0) {
        // Built before unlink, which may overwrite errno.
        const std::string message =
            errno == EEXIST ? path + " already exists (use --force to replace it)" : Errno("cannot write", path);
        unlink(temp.c_str());
        throw std::runtime_error(message);
    }
    // After link the file has two names, and the temporary one must go; rename has already
    // consumed it.
    if (!overwrite) {
        unlink(temp.c_str());
    }
}

// The parser's error does not know the file, so it is thrown again with the path in front.
std::vector<uint8_t> PackFiles::ReadKey(const std::string& path) {
    const std::string text = ReadText(path);
    try {
        return engine::CodeSignature::SecretKeyFromText(text);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error("key file " + path + " is not a key: " + e.what());
    }
}

std::vector<uint8_t> PackFiles::ReadPublicKey(const std::string& path) {
    const std::string text = ReadText(path);
    try {
        return engine::CodeSignature::KeyFromHexText(text);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error("key file " + path + " is not a public key: " + e.what());
    }
}
