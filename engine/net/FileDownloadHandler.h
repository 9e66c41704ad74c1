// Streams a body into a file as it arrives, through one large write buffer, so memory stays flat
// whatever the file's size. Appending keeps the bytes already in the file in front.
// Thread rule: main thread (inside the transfer). Lifetime: owned by its WebRequest; the file is open
// from Open() to Close() (or destruction), and whatever was received stays on disk.
#pragma once

#include "engine/net/DownloadHandler.h"

#include <memory>
#include <string>

namespace engine {

class FileDownloadHandler final : public DownloadHandler {
public:
    static constexpr size_t WRITE_BUFFER_BYTES = 1 << 20;

    FileDownloadHandler(std::string path, bool append);
    ~FileDownloadHandler() override;
    FileDownloadHandler(const FileDownloadHandler&) = delete;
    FileDownloadHandler& operator=(const FileDownloadHandler&) = delete;

    BodyDisposition DefaultDisposition() const override;
    void Open(BodyDisposition disposition) override;
    void Write(const uint8_t* data, size_t size) override;
    void Close() override;

    const std::string& Path() const { return m_Path; }

private:
    void Flush();
    void WriteAll(const uint8_t* data, size_t size);

    std::string m_Path;
    bool m_Append;
    int m_Fd = -1;
    std::unique_ptr<uint8_t[]> m_Buffer;
    size_t m_Used = 0;
};

} // namespace engine
