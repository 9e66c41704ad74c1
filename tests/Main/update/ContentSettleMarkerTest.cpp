/*
 * Checks the marker file that records a data folder as not yet flushed to disk. Mark writes it
 * beside the folder, Read sorts it into none, this boot or an earlier boot, and Settle or a
 * background flush removes it. The first test puts doubtful files and links in the marker's place;
 * the second goes through marking and settling, in the foreground and in the background.
 */
#include "Main/update/ContentSettleMarker.h"
#include "Main/update/ContentSettleFlush.h"

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using State = ContentSettleMarker::State;

TEST(ContentSettleMarkerTest, TheMarkerTellsThisBootFromAnEarlierOneAndDoubtsWhatItCannotRead) {
    testsupport::ScratchDir scratch("settle");
    // The trailing slash is deliberate: the marker must still be "mirto.unsettled" beside the
    // folder, not a file within it.
    const std::string data = (scratch / "mirto/").string();
    fs::create_directories(data);
    EXPECT_EQ(ContentSettleMarker::PathFor(data), (scratch / "mirto.unsettled").string());
    EXPECT_EQ(ContentSettleMarker::Read(data), State::None);
    // Without a boot id the ThisBoot answer expected below would have nothing to rest on.
    ASSERT_FALSE(ContentSettleMarker::BootId().empty()) << "Linux names each boot";

    ContentSettleMarker::Mark(data);
    EXPECT_EQ(ContentSettleMarker::Read(data), State::ThisBoot);

    const std::string marker = ContentSettleMarker::PathFor(data);
    // Content that does not name this boot, whether foreign, empty or oversized, must give
    // EarlierBoot, the answer that leads to checking the files.
    const struct {
        const char* name;
        std::string content;
    } doubtful[] = {
        {"another boot", "00000000-0000-0000-0000-000000000000\n"},
        {"unknown boot", "unknown\n"},
        {"empty", ""},
        {"longer than a marker", std::string(4096, 'x')},
    };
    for (const auto& c : doubtful) {
        SCOPED_TRACE(c.name);
        fs::remove(marker);
        // The temporary stream closes at the end of the statement, so the content is in the file
        // before Read opens it.
        std::ofstream(marker, std::ios::binary) << c.content;
        EXPECT_EQ(ContentSettleMarker::Read(data), State::EarlierBoot);
    }
    // A link is not read through: the content is checked rather than trusted.
    fs::remove(marker);
    // The target names the current boot, so the answer below turns on the link itself and not on
    // an old id.
    std::ofstream(scratch / "elsewhere") << ContentSettleMarker::BootId() << "\n";
    fs::create_symlink(scratch / "elsewhere", marker);
    EXPECT_EQ(ContentSettleMarker::Read(data), State::EarlierBoot);
    fs::remove(marker);
    fs::create_symlink(scratch / "nowhere", marker);
    // Something does stand at the marker's place, so the answer must not be None even though the
    // target is absent.
    EXPECT_EQ(ContentSettleMarker::Read(data), State::EarlierBoot) << "a link that leads nowhere";
    fs::remove(marker);
    fs::create_symlink(scratch / "elsewhere", marker);
    // Settling removes the link itself, never what it points at.
    ContentSettleMarker::Settle(data);
    // symlink_status looks at the link itself, where a plain exists would follow it to its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(marker)));
    EXPECT_TRUE(fs::exists(scratch / "elsewhere"));
}

TEST(ContentSettleMarkerTest, SettlingFlushesAndRemovesTheMarkerInTheBackgroundToo) {
    testsupport::ScratchDir scratch("settle");
    const std::string data = (scratch / "mirto").string();
    fs::create_directories(data);
    ContentSettleMarker::Mark(data);
    ContentSettleMarker::Settle(data);
    EXPECT_EQ(ContentSettleMarker::Read(data), State::None);

    ContentSettleMarker::Mark(data);
    ContentSettleFlush flush(data);
    // The flush runs in the background, so the marker may only be read once the wait has
    // succeeded.
    ASSERT_TRUE(flush.Wait(60));
    EXPECT_EQ(ContentSettleMarker::Read(data), State::None);

    // A data folder that is gone leaves nothing to flush; its marker still goes.
    ContentSettleMarker::Mark(data);
    // The marker lies beside the folder, so removing the folder leaves it for Settle to clear.
    fs::remove_all(data);
    ContentSettleMarker::Settle(data);
    EXPECT_EQ(ContentSettleMarker::Read(data), State::None);
}

} // namespace
