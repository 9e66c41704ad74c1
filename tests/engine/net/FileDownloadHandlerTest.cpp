/*
 * Checks that a download written to disk in pieces yields the MD5 of the complete file, and that
 * the background digest behind it copes with refused threads and short files. A transfer is
 * imitated by Open, any number of Write calls and Close, after which the handler is asked for its
 * digest. Digesting has to be requested before Open. The expected value is worked out separately
 * from the bytes in memory and from the file on disk, so an error in either the writing or the
 * hashing shows.
 */
#include "engine/net/FileDownloadHandler.h"

#include "engine/core/BackgroundMd5.h"
#include "engine/core/Md5.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace engine {
namespace {

// Repeatable xorshift bytes: the same seed gives the same data, so a failure can be reproduced.
// The + 1 keeps seed 0 from producing a zero state, from which xorshift would yield only zeros.
std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// Feeds body to the handler in chunks of chunk bytes, as a transfer would.
void Receive(FileDownloadHandler& handler, BodyDisposition disposition, const std::string& body, size_t chunk) {
    handler.Open(disposition);
    // An empty body makes no Write call at all, so Open and Close alone must still leave a file
    // and a digest.
    for (size_t at = 0; at < body.size(); at += chunk) {
        // The last chunk may be shorter: 1000 bytes in chunks of 7 make 142 full chunks and one of
        // 6.
        const size_t n = std::min(chunk, body.size() - at);
        handler.Write(reinterpret_cast<const uint8_t*>(body.data() + at), n);
    }
    handler.Close();
}

class FileDownloadHandlerTest : public ::testing::Test {
protected:
    // Declared before the path, because members are initialised in this order and the path is
    // built from the folder.
    testsupport::ScratchDir m_Scratch{"filehandlertest"};
    std::string m_Path = (m_Scratch.Path() / "file.bin").string();
};

// The digest made while writing is the digest of the whole file on disk, whatever was kept in
// front (small prefixes are read at once, large ones on the digest thread), however the body was
// cut, and across several resumed ranges of one file.
TEST_F(FileDownloadHandlerTest, DigestWhileWritingEqualsTheDigestOfTheWholeFile) {
    const size_t MIB = 1 << 20;
    struct Case {
        const char* name;
        size_t prefix;
        std::vector<size_t> ranges; // body sizes of successive resumed transfers
        size_t chunk;
        BodyDisposition disposition;
    };
    // The sizes sit around the limits that change the handling: exactly one write buffer, a few
    // bytes past several MiB, and a prefix 5 bytes over the inline limit.
    const Case cases[] = {
        {"empty body, no file", 0, {0}, 1, BodyDisposition::Append},
        {"small body in one block", 0, {1000}, 7, BodyDisposition::Append},
        {"exactly one block", 0, {FileDownloadHandler::WRITE_BUFFER_BYTES}, 64 * 1024, BodyDisposition::Append},
        {"many blocks, odd chunks", 0, {5 * MIB + 3}, 512 * 1024 + 1, BodyDisposition::Append},
        {"small prefix kept", 1234, {3 * MIB}, 100 * 1024, BodyDisposition::Append},
        {"large prefix kept",
         BackgroundMd5::INLINE_PREFIX_BYTES + 5,
         {2 * MIB + 1},
         256 * 1024,
         BodyDisposition::Append},
        {"resumed three times", 0, {700 * 1024, 3 * MIB + 17, 5 * MIB}, 300 * 1024, BodyDisposition::Append},
        {"prefix replaced from byte 0", 2 * MIB, {MIB + 1}, 4096, BodyDisposition::Truncate},
    };
    // Raised for each prefix and body, so that pieces differ and a swapped or repeated piece
    // changes the digest.
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file; otherwise appending would continue the previous case's
        // bytes.
        std::filesystem::remove(m_Path);
        std::string expected;
        if (c.prefix) {
            expected = Noise(c.prefix, seed++);
            // The stream is a temporary, closed at the end of this statement, so the prefix is on
            // disk before a handler opens the file.
            std::ofstream(m_Path, std::ios::binary) << expected;
        }
        // Truncating drops the prefix. It is 2 MiB and the new body only 1 MiB + 1, so leftover
        // bytes behind the body would change the file's digest.
        if (c.disposition == BodyDisposition::Truncate) expected.clear();
        std::optional<std::string> last;
        for (size_t size : c.ranges) {
            const std::string body = Noise(size, seed++);
            expected += body;
            // Each range gets a new handler, which knows nothing of the earlier ones and must take
            // the bytes already on disk into its digest. In the case with three ranges the last
            // one starts behind 700 KiB + 3 MiB + 17 bytes.
            FileDownloadHandler handler(m_Path, true);
            handler.DigestWhileWriting();
            Receive(handler, c.disposition, body, c.chunk);
            last = handler.Md5Hex();
            ASSERT_TRUE(last.has_value());
            EXPECT_EQ(*last, Md5File(m_Path));
        }
        // The check inside the loop compares with the file, this one with the bytes sent. Together
        // they also catch a file that was written wrongly but hashed correctly.
        EXPECT_EQ(*last, Md5Hex(expected.data(), expected.size()));
    }
}

TEST_F(FileDownloadHandlerTest, NoDigestUnlessAskedFor) {
    FileDownloadHandler handler(m_Path, true);
    Receive(handler, BodyDisposition::Append, Noise(3 << 20, 9), 64 * 1024);
    EXPECT_FALSE(handler.Md5Hex().has_value());
    EXPECT_EQ(std::filesystem::file_size(m_Path), 3u << 20);
}

// A handler destroyed in the middle of a transfer (the request aborted) stops its digest thread
// before the file is closed, and keeps what was received.
TEST_F(FileDownloadHandlerTest, DestroyedMidTransferKeepsTheBytesReceived) {
    const std::string body = Noise(6 << 20, 3);
    {
        // The inner scope ends without Close, so the destructor has to finish the writing before
        // the file is read below.
        FileDownloadHandler handler(m_Path, true);
        handler.DigestWhileWriting();
        handler.Open(BodyDisposition::Append);
        handler.Write(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    }
    EXPECT_EQ(Md5File(m_Path), Md5Hex(body.data(), body.size()));
}

TEST(BackgroundMd5Test, ARefusedThreadDigestsOnTheCallersThread) {
    // The passed function stands in for starting a thread and throws as the system does when it
    // has none to give. The digest must still be complete and correct.
    BackgroundMd5 digest([](std::function<void()>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    const std::string a = Noise(100000, 1), b = Noise(5000, 2), tail = Noise(77, 3);
    BackgroundMd5::Block block(a.begin(), a.end());
    // Feed takes the block over and returns one to fill next, so the caller must go on with the
    // returned block. The second argument says how many of its bytes count.
    block = digest.Feed(std::move(block), a.size());
    block.assign(b.begin(), b.end());
    block.resize(b.size() + 10); // bytes past used are not digested
    (void)digest.Feed(std::move(block), b.size());
    const std::string all = a + b + tail;
    // Finish takes the last bytes directly, without a block. The digest covers 100000 + 5000 + 77
    // bytes in the order they were fed.
    EXPECT_EQ(digest.Finish(reinterpret_cast<const uint8_t*>(tail.data()), tail.size()),
              Md5Hex(all.data(), all.size()));
}

TEST(BackgroundMd5Test, AFilePrefixThatEndsEarlyGivesNoDigest) {
    testsupport::ScratchDir scratch{"backgroundmd5test"};
    const std::string path = (scratch.Path() / "short.bin").string();
    std::ofstream(path, std::ios::binary) << Noise(1000, 4);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The file holds 1000 bytes, fewer than either claim. The second claim is one byte over the
    // inline limit, so it is read on the digest thread.
    for (uint64_t claimed : {uint64_t{2000}, BackgroundMd5::INLINE_PREFIX_BYTES + 1}) {
        SCOPED_TRACE(claimed);
        // Lives for one pass of the loop, so it is destroyed before the descriptor it reads from
        // is closed.
        BackgroundMd5 digest;
        digest.FeedFilePrefix(fd, claimed, path);
        EXPECT_FALSE(digest.Finish(nullptr, 0).has_value());
        EXPECT_NE(digest.Error().find("short.bin"), std::string::npos) << digest.Error();
    }
    ::close(fd);
}

} // namespace
} // namespace engine
