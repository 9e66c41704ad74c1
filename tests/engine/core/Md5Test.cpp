/*
 * Checks MD5 digests computed from memory and from files against known values and against each
 * other. A file digest is compared with the in-memory digest of the same bytes, so a fault in
 * block-wise reading shows up as a difference. Failures to read must surface as exceptions that
 * carry a fixed prefix, the path and the system's reason.
 */
#include "engine/core/Md5.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace engine {
namespace {

class Md5Test : public ::testing::Test {
protected:
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is handed out. Writing to a name again replaces the earlier contents.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = m_Dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Must stay declared before m_Dir, whose initializer reads it; members are initialized in
    // declaration order.
    testsupport::ScratchDir m_Scratch{"md5test"};
    std::string m_Dir = m_Scratch.Path().string();
};

TEST_F(Md5Test, KnownVectorsMatchForMemoryAndFile) {
    struct Case {
        std::string input;
        const char* md5;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Md5Hex(c.input.data(), c.input.size()), c.md5);
        EXPECT_EQ(Md5File(Write("v", c.input)), c.md5);
    }
}

TEST_F(Md5Test, LargeFilesAcrossTheReadBlockBoundaryDigestAllBytes) {
    constexpr size_t BLOCK = 64 * 1024, MIB = 1 << 20;
    // The sizes end one byte before, exactly on and one byte after a 64 KiB block, then partway
    // into a later block.
    for (size_t size : {BLOCK - 1, BLOCK, BLOCK + 1, MIB + 1, 3 * MIB + 17}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // The i / 7 term keeps blocks distinct. With i * 131 alone the pattern would repeat after
        // 256 bytes, all full 64 KiB blocks would be equal, and swapped or repeated blocks would
        // go unnoticed.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        EXPECT_EQ(Md5File(Write("big", bytes)), Md5Hex(bytes.data(), bytes.size()));
        // A change in the very last byte must show: the tail after the last full block counts.
        bytes.back() ^= 1;
        EXPECT_EQ(Md5File(Write("big", bytes)), Md5Hex(bytes.data(), bytes.size()));
    }
}

TEST_F(Md5Test, UnreadablePathsRaiseTheFixedPrefixFollowedByTheReason) {
    struct Case {
        std::string path;
        int err;
    };
    const Case cases[] = {
        {m_Dir + "/missing.bin", ENOENT},
        {m_Dir, EISDIR},
        {m_Dir + "/missing/inner.bin", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            Md5File(c.path);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& ex) {
            std::string msg = ex.what();
            // rfind with start position 0 can match only at the beginning, so this is a prefix
            // test.
            EXPECT_EQ(msg.rfind("md5file() fail, error:", 0), 0u) << msg;
            EXPECT_NE(msg.find(c.path), std::string::npos) << msg;
            EXPECT_NE(msg.find(std::strerror(c.err)), std::string::npos) << msg;
        }
    }
}

} // namespace
} // namespace engine
