/*
 * Checks how content URLs are moved between mirrors and how the release mirror advances after
 * failures. Both tests set the server's base URL and the mirror list in shared settings, then ask
 * the one current ContentMirrors object, so what they set reaches it through that global state.
 */
#include "Main/update/ContentMirrors.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"

#include <gtest/gtest.h>

TEST(ContentMirrors, AUrlOfTheContentServerMovesToAMirrorAndNothingElseDoes) {
    GameConfig::SetServerBaseUrl("http://one:1");
    // The second entry ends in a slash on purpose: the expected URLs and the name below show it
    // neither doubled nor kept.
    UpdateSettings::Current().Mirrors = {"http://one:1", "https://two:2/", "http://three:3"};
    const ContentMirrors& m = ContentMirrors::Current();
    ASSERT_EQ(m.Count(), 3u);
    struct Case {
        std::string url;
        size_t mirror;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"http://one:1/Download/a.txt?v=1", 0, "http://one:1/Download/a.txt?v=1"},
        {"http://one:1/Download/a.txt?v=1", 1, "https://two:2/Download/a.txt?v=1"},
        {"http://one:1/Download/a.txt?v=1", 2, "http://three:3/Download/a.txt?v=1"},
        {"http://one:1/Download/a.txt?v=1", 7, "http://one:1/Download/a.txt?v=1"}, // past the list: the first
        {"http://one:10/Download/a.txt", 1, "http://one:10/Download/a.txt"},       // another port is not the server
        {"http://elsewhere/page.html", 1, "http://elsewhere/page.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " on " + std::to_string(c.mirror));
        EXPECT_EQ(m.OnMirror(c.url, c.mirror), c.expected);
    }
    // Indexes count from 0 and names from 1, so index 1 reads as "mirror 2 of 3".
    EXPECT_EQ(m.Name(1), "mirror 2 of 3 (https://two:2)");
    EXPECT_EQ(GameConfig::DownloadActiveUrl.rfind("http://one:1/", 0), 0u) << "remote images stay on the first";
}

TEST(ContentMirrors, TheReleaseMirrorMovesOnAtEachFailureAndComesRoundAgain) {
    GameConfig::SetServerBaseUrl("http://one:1");
    ContentMirrors& m = ContentMirrors::Current();
    EXPECT_EQ(m.Count(), 1u) << "without mirrors, the content server alone";
    // With a single mirror, moving on leads back to index 0.
    m.ReleaseMirrorFailed();
    EXPECT_EQ(m.ReleaseMirror(), 0u);
    UpdateSettings::Current().Mirrors = {"http://one:1", "http://two:2"};
    // With two mirrors the index goes 0, 1, 0. The reference m was taken before the list was set
    // and still follows it.
    m.ReleaseMirrorFailed();
    EXPECT_EQ(m.ReleaseMirror(), 1u);
    m.ReleaseMirrorFailed();
    EXPECT_EQ(m.ReleaseMirror(), 0u);
}
