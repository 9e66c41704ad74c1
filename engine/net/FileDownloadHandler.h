// Streams a body into a file as it arrives through one write buffer that grows with the body up to
// WRITE_BUFFER_BYTES (never zero-filled), so memory stays flat whatever the size. Appending keeps
// the bytes in the file in front; on request the whole file is digested while it is written.
// Thread rule: main thread (inside the transfer). Lifetime: owned by its WebRequest; the file is
// open from Open() to Close() (or destruction), and whatever was received stays on disk.
#pragma once

#include "engine/core/BackgroundMd5.h"
#include "engine/net/DownloadHandler.h"

#include <memory>
#include <optional>
#include <string>

namespace engine {

class FileDownloadHandler final : public DownloadHandler {
public:
    static constexpr size_t WRITE_BUFFER_BYTES = 1 << 20;
    // The buffer's first size; it doubles as bytes arrive, up to WRITE_BUFFER_BYTES.
    static constexpr size_t FIRST_BUFFER_BYTES = 64 * 1024;

    FileDownloadHandler(std::string path, bool append);
    ~FileDownloadHandler() override;
    FileDownloadHandler(const FileDownloadHandler&) = delete;
    FileDownloadHandler& operator=(const FileDownloadHandler&) = delete;

    BodyDisposition DefaultDisposition() const override;
    void Open(BodyDisposition disposition) override;
    void Write(const uint8_t* data, size_t size) override;
    void Close() override;

    const std::string& Path() const { return m_Path; }

    // Before the transfer: digest the file while it is written.
    void DigestWhileWriting() { m_WantDigest = true; }
    // After a Close that stored everything: the MD5 of the whole file as it was left (the bytes
    // kept in front and every byte written), as 32 lower-case hexadecimal digits. Nothing when
    // no digest was asked for, the body never reached the file, or a write or read failed.
    const std::optional<std::string>& Md5Hex() const { return m_Md5; }

private:
    void Flush();
    // The buffer holds at least min(wanted, WRITE_BUFFER_BYTES) bytes, those in use kept.
    void Grow(size_t wanted);
    void WriteAll(const uint8_t* data, size_t size);
    void StartDigest(BodyDisposition disposition);

    std::string m_Path;
    bool m_Append;
    bool m_WantDigest = false;
    int m_Fd = -1;
    BackgroundMd5::Block m_Buffer;
    size_t m_Used = 0;
    // Reset before the file is closed: its thread may be reading the file's first bytes.
    std::unique_ptr<BackgroundMd5> m_Digest;
    std::optional<std::string> m_Md5;
};

} // namespace engine
