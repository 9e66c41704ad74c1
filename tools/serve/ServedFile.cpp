/*
 * Reads at the caller's offset with pread, retrying when a signal interrupts, and closes the
 * descriptor when destroyed.
 */
#include "tools/serve/ServedFile.h"

#include <cerrno>
#include <unistd.h>

ServedFile::~ServedFile() { ::close(m_Fd); }

ssize_t ServedFile::Read(uint64_t offset, char* buffer, size_t length) const {
    while (true) {
        const ssize_t n = ::pread(m_Fd, buffer, length, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}
