/*
 * Builds a scratch tree with a served folder, a file outside it and links of several kinds, then
 * opens the same paths through RootFolder under both lookup modes. Links that end inside the
 * folder must open, links that lead out must be refused, and whatever is not a regular file must
 * count as missing.
 */
#include "tools/serve/RootFolder.h"

#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(RootFolder, FilesAreOpenedOnlyInsideTheFolderWhateverTheLinksOnTheWay) {
    testsupport::ScratchDir dir;
    const fs::path root = dir / "www";
    // The lengths, 10 and 5 bytes, are what the table checks, so they tell which file a link led
    // to.
    testsupport::WriteFile(root / "a.txt", "0123456789");
    testsupport::WriteFile(root / "sub/inner.txt", "inner");
    testsupport::WriteFile(dir / "outside/secret.txt", "the secret");
    fs::create_symlink("/etc/passwd", root / "passwd");
    fs::create_symlink("../outside/secret.txt", root / "up.txt");
    // This target enters sub, climbs back to the root and then climbs once more, so it leaves the
    // folder only at its second "..".
    fs::create_symlink("sub/../../outside/secret.txt", root / "around.txt");
    fs::create_directory_symlink("../outside", root / "updir");
    fs::create_symlink(dir / "outside/secret.txt", root / "absolute.txt");
    fs::create_symlink("a.txt", root / "alias.txt");
    // Has ".." in its target yet stays inside, because the link itself sits one level down.
    fs::create_symlink("../a.txt", root / "sub/back.txt");
    fs::create_directory_symlink("sub", root / "subalias");
    // Opening a FIFO for reading normally blocks until a writer comes, so this row also shows that
    // Open returns.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    using Outcome = RootFolder::Outcome;
    struct Case {
        std::string path;
        Outcome outcome;
        uint64_t size;
    };
    const Case cases[] = {
        {"a.txt", Outcome::Found, 10},
        {"sub/inner.txt", Outcome::Found, 5},
        {"alias.txt", Outcome::Found, 10},
        {"sub/back.txt", Outcome::Found, 10},
        {"subalias/inner.txt", Outcome::Found, 5},
        {"passwd", Outcome::Refused, 0},
        {"up.txt", Outcome::Refused, 0},
        {"around.txt", Outcome::Refused, 0},
        {"updir/secret.txt", Outcome::Refused, 0},
        {"absolute.txt", Outcome::Refused, 0},
        {"pipe", Outcome::Missing, 0},
        {"sub", Outcome::Missing, 0},
        {"missing.txt", Outcome::Missing, 0},
        {"a.txt/x", Outcome::Missing, 0},
    };
    for (RootFolder::Lookup lookup : {RootFolder::Lookup::Beneath, RootFolder::Lookup::ResolvedPath}) {
        const RootFolder folder(root.string(), lookup);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path + (lookup == RootFolder::Lookup::Beneath ? " (beneath)" : " (resolved path)"));
            const RootFolder::Result r = folder.Open(c.path);
            EXPECT_EQ(r.outcome, c.outcome);
            // Stops here on a mismatch: a file must be present exactly when the outcome is Found.
            ASSERT_EQ(r.file != nullptr, c.outcome == Outcome::Found);
            if (r.file) {
                EXPECT_EQ(r.file->Size(), c.size);
            }
        }
    }
}
