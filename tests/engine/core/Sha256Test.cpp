// SHA-256 of bytes and of files streamed in blocks agree with the published test vectors.
#include "engine/core/Md5.h"

#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

TEST(Sha256Test, BytesAndFilesGiveThePublishedDigests) {
    testsupport::ScratchDir dir("sha256");
    const std::string million(1000000, 'a'); // several read blocks
    testsupport::WriteFile(dir / "million", million);
    testsupport::WriteFile(dir / "empty", "");
    EXPECT_EQ(engine::Sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(engine::Sha256File((dir / "million").string()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(engine::Sha256File((dir / "empty").string()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_THROW(engine::Sha256File((dir / "absent").string()), std::runtime_error);
}
