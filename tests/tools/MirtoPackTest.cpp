/*
 * Runs the built pack tool as a child process and checks its exit status, its printed text and the
 * files it leaves behind. RunPack starts the tool and collects both output streams, while the
 * small file helpers prepare inputs and read results. The tests work in a scratch folder of their
 * own and mostly begin with keygen, whose keys the later commands use. Signatures and hashes the
 * tool writes are checked in this process with the engine's own code, so tool and engine must
 * agree on the formats.
 */
#include "engine/core/Md5.h"
#include "engine/hotcode/CodeSignature.h"
#include "support/ScratchDir.h"
#include "support/SmallOrderKeys.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using engine::CodeSignature;

// The status is the exit code, or -1 if the tool could not be started through a pipe or was ended
// by a signal.
struct RunResult {
    int status = -1;
    std::string output; // stdout and stderr together
};

// Forks, points both output streams of the child at one pipe, runs the tool and reads the pipe
// until it closes. The arguments go to execv directly, so no shell splits or expands them.
RunResult RunPack(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string exe = MIRTO_PACK_PATH;
    argv.push_back(exe.data());
    // execv takes pointers to writable characters, so the constant arguments are copied. The
    // pointers are taken once the copy is complete and stay valid because it is not changed
    // afterwards.
    std::vector<std::string> copies = args;
    for (auto& a : copies) {
        argv.push_back(a.data());
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard output and standard error share one pipe, so a test can search a single text no
        // matter which stream a message went to.
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit ends the child without running the exit handlers or
        // flushing the buffers it inherited from the test process; 127 is none of the statuses the
        // tests expect.
        _exit(127);
    }
    // The parent must give up its copy of the write end. While it is open, read would never report
    // the end of the stream and the loop below would hang.
    close(pipeFds[1]);
    RunResult result;
    char buf[4096];
    ssize_t n;
    // The pipe is emptied before waitpid. In the other order, a tool that prints more than the
    // pipe can hold would block on writing while the parent waits for it to exit.
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) {
        result.output.append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Binary mode keeps every byte, as signatures need. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    const std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// True for 64 lowercase hex digits and one line break. The first character that is no hex digit
// must be at index 64, which is the line break itself, so a wrong character earlier gives a
// smaller index and fails.
bool IsKeyText(const std::string& text) {
    return text.size() == 65 && text.back() == '\n' && text.find_first_not_of("0123456789abcdef") == 64;
}

class MirtoPackTest : public ::testing::Test {
protected:
    std::string P(const char* name) const { return (m_Dir / name).string(); }

    // Must stay above m_Dir, which is initialized from its path.
    testsupport::ScratchDir m_Scratch{"mirto_pack"};
    fs::path m_Dir = m_Scratch.Path();
};

TEST_F(MirtoPackTest, KeygenWritesHexKeysKeepsTheSecretPrivateAndReplacesItOnlyWithForce) {
    // Even a permissive umask must not widen the secret's mode.
    const mode_t oldMask = umask(0);
    const RunResult first = RunPack({"keygen", "--secret", P("secret.key"), "--public", P("public.key")});
    ASSERT_EQ(first.status, 0) << first.output;

    const std::string secretText = ReadText(P("secret.key"));
    const std::string publicText = ReadText(P("public.key"));
    EXPECT_TRUE(IsKeyText(publicText)) << publicText;
    ASSERT_TRUE(secretText.starts_with(CodeSignature::SECRET_KEY_LABEL)) << "the secret says what it is";
    EXPECT_TRUE(IsKeyText(secretText.substr(CodeSignature::SECRET_KEY_LABEL.size())));
    // The two files must belong together: the public key derived from the secret has to equal the
    // one written to the public file.
    EXPECT_EQ(CodeSignature::PublicKeyOf(CodeSignature::SecretKeyFromText(secretText)),
              CodeSignature::KeyFromHexText(publicText));
    // Compares the nine read, write and execute bits, and expects 0600 even though the mask of 0
    // would let a new file be open to everyone.
    EXPECT_EQ(fs::status(P("secret.key")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The same command again, without --force, while both files exist.
    const RunResult again = RunPack({"keygen", "--secret", P("secret.key"), "--public", P("public.key")});
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.output.find("already exists"), std::string::npos) << again.output;
    EXPECT_EQ(ReadText(P("secret.key")), secretText);
    EXPECT_EQ(ReadText(P("public.key")), publicText) << "a refused keygen writes nothing";

    const RunResult forced = RunPack({"keygen", "--secret", P("secret.key"), "--public", P("public.key"), "--force"});
    // The mask belongs to the whole process and is inherited by each child. It is restored after
    // the forced run, so that run too must set the mode of the secret by itself.
    umask(oldMask);
    ASSERT_EQ(forced.status, 0) << forced.output;
    EXPECT_NE(ReadText(P("secret.key")), secretText);
    EXPECT_EQ(fs::status(P("secret.key")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(m_Dir)) {
        leftovers.push_back(entry.path().filename().string());
    }
    // Just the two key files may remain after three runs, one of them refused and one of them a
    // replacement.
    EXPECT_EQ(leftovers.size(), 2u) << "no temporary files are left behind";
}

TEST_F(MirtoPackTest, SignWritesRawSignaturesThatVerifyAcceptsAndVerifyReportsEveryFailure) {
    ASSERT_EQ(RunPack({"keygen", "--secret", P("s.key"), "--public", P("p.key")}).status, 0);
    ASSERT_EQ(RunPack({"keygen", "--secret", P("other.key"), "--public", P("other.pub")}).status, 0);
    // The literal is split because a hex escape takes every hex digit that follows: without the
    // break, the E would be read as part of \x7f.
    WriteText(P("HotFix.dll.bytes"), std::string("\x7f"
                                                 "ELF code",
                                                 8));
    WriteText(P("mscorlib.dll.bytes"), "metadata");
    WriteText(P("unsigned.bytes"), "nobody signed me");

    const RunResult sign = RunPack({"sign", "--secret", P("s.key"), P("HotFix.dll.bytes"), P("mscorlib.dll.bytes")});
    ASSERT_EQ(sign.status, 0) << sign.output;
    const auto sig = ReadBytes(P("HotFix.dll.bytes.sig"));
    ASSERT_EQ(sig.size(), 64u) << "signature files hold the raw 64 bytes";
    // Checks the signature with the engine's own code and not only with the tool's verify command.
    EXPECT_TRUE(CodeSignature::Verify(CodeSignature::KeyFromHexText(ReadText(P("p.key"))),
                                      ReadBytes(P("HotFix.dll.bytes")), sig));

    const RunResult good = RunPack({"verify", "--public", P("p.key"), P("HotFix.dll.bytes"), P("mscorlib.dll.bytes")});
    EXPECT_EQ(good.status, 0) << good.output;
    // The whole output is compared: one line per file, in the order of the arguments, and nothing
    // else.
    EXPECT_EQ(good.output, P("HotFix.dll.bytes") + ": OK\n" + P("mscorlib.dll.bytes") + ": OK\n");

    // One letter changes and the size stays the same, so only the signature can reveal it.
    WriteText(P("mscorlib.dll.bytes"), "metadatA");
    const RunResult bad = RunPack({"verify", "--public", P("p.key"), P("HotFix.dll.bytes"), P("mscorlib.dll.bytes"),
                                   P("unsigned.bytes"), P("absent.bytes")});
    EXPECT_EQ(bad.status, 1);
    const std::vector<std::string> expectedLines = {
        P("HotFix.dll.bytes") + ": OK",
        P("mscorlib.dll.bytes") + ": FAILED: ",
        P("unsigned.bytes") + ": FAILED: ",
        P("absent.bytes") + ": FAILED: ",
    };
    // Each search starts where the last match ended, so the lines must appear in the order of the
    // arguments. It also shows that verify goes on after a failure: all four files are reported.
    size_t at = 0;
    for (const auto& line : expectedLines) {
        SCOPED_TRACE(line);
        const size_t found = bad.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << bad.output;
        at = found + line.size();
    }
    EXPECT_NE(bad.output.find("does not match"), std::string::npos);
    EXPECT_NE(bad.output.find("unsigned.bytes.sig is missing"), std::string::npos);

    // The file and its signature are intact here; only the public key belongs to another pair.
    const RunResult foreign = RunPack({"verify", "--public", P("other.pub"), P("HotFix.dll.bytes")});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_NE(foreign.output.find("FAILED"), std::string::npos);
}

TEST_F(MirtoPackTest, ContentWithASecretWritesASignedManifestWhoseSerialGrowsWithEveryPack) {
    ASSERT_EQ(RunPack({"keygen", "--secret", P("s.key"), "--public", P("p.key")}).status, 0);
    fs::create_directories(m_Dir / "src/main/GameRes");
    fs::create_directories(m_Dir / "src/modules/poker");
    WriteText(m_Dir / "src/main/GameRes/a.unity3d", "bundle");
    WriteText(m_Dir / "src/main/HotFix.dll.bytes", "code");
    WriteText(m_Dir / "src/modules/poker/poker.bytes", "module");
    // Packs the same sources to the same folder each time, with the extra arguments at the end, so
    // the runs differ only in those.
    auto pack = [&](std::vector<std::string> extra) {
        // --clean: each pack replaces the last one in the same folder, as a release does.
        std::vector<std::string> args = {"content", "--src", P("src"), "--out", P("out"),  "--clean",
                                         "--large", "1",     "--zip",  "1",     "--small", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunPack(args);
    };

    const RunResult plain = pack({});
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_FALSE(fs::exists(m_Dir / "out/manifest.json")) << "unsigned content has no manifest";

    // Lives outside the loop: the first serial must exceed 0, and the second must exceed the
    // first.
    int64_t lastSerial = 0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("pack " + std::to_string(run));
        const RunResult r = pack({"--secret", P("s.key"), "--manifest-days", "2"});
        ASSERT_EQ(r.status, 0) << r.output;
        const fs::path out = m_Dir / "out";
        const std::vector<uint8_t> text = ReadBytes(out / "manifest.json");
        EXPECT_TRUE(CodeSignature::Verify(CodeSignature::KeyFromHexText(ReadText(P("p.key"))), text,
                                          ReadBytes(out / "manifest.json.sig")));
        const auto doc = nlohmann::json::parse(text.begin(), text.end());
        std::vector<std::string> names;
        for (auto& [name, entry] : doc["files"].items()) {
            names.push_back(name);
            // The hash and the size are taken again from the packed file, so the manifest must
            // describe what is really in the folder.
            EXPECT_EQ(entry["sha256"], engine::Sha256File((out / name).string())) << name;
            EXPECT_EQ(entry["size"], fs::file_size(out / name)) << name;
        }
        // The JSON library keeps object keys sorted by byte value, so the upper-case H of Hall.zip
        // comes before the lower-case names. The list is exact: the code module and the bundle
        // have no entries under their own names.
        EXPECT_EQ(names, (std::vector<std::string>{"Hall.zip", "files.txt", "poker.txt", "version.txt"}));
        const int64_t serial = doc["serial"], expires = doc["expires"];
        EXPECT_GT(serial, lastSerial);
        EXPECT_GT(expires, serial) << "two days from the time of the pack";
        lastSerial = serial;
    }
}

TEST_F(MirtoPackTest, UsageErrorsExit64AndBadKeysExit1) {
    WriteText(P("file"), "x");
    WriteText(P("bad.key"), "not a key\n");
    ASSERT_EQ(RunPack({"keygen", "--secret", P("signing.secret"), "--public", P("signing.pub")}).status, 0);
    // Skips the label and takes the 64 hex digits without the line break, so the search for them
    // in the messages below does not depend on how a line ends.
    const std::string secretHex = ReadText(P("signing.secret")).substr(CodeSignature::SECRET_KEY_LABEL.size(), 64);
    // A key file from before the secret's label: the digits alone still sign.
    WriteText(P("old.secret"), secretHex + "\n");
    // The expected text is one that the output must contain, such as the missing flag or the file
    // at fault. A wrong command line gives status 64; a key that cannot be used gives 1.
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int status;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"no subcommand", {}, 64, "subcommand"},
        {"unknown flag", {"sign", "--secret", P("s.key"), "--bogus", P("file")}, 64, "--bogus"},
        {"sign without key", {"sign", P("file")}, 64, "--secret"},
        {"verify without files", {"verify", "--public", P("bad.key")}, 64, "files"},
        {"keygen without public", {"keygen", "--secret", P("s.key")}, 64, "--public"},
        {"sign with missing key file", {"sign", "--secret", P("absent.key"), P("file")}, 1, "absent.key"},
        {"sign with malformed key", {"sign", "--secret", P("bad.key"), P("file")}, 1, "is not a key"},
        {"verify with malformed key", {"verify", "--public", P("bad.key"), P("file")}, 1, "is not a public key"},
        {"verify with the secret",
         {"verify", "--public", P("signing.secret"), P("file")},
         1,
         "looks like a secret key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult r = RunPack(c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        // Checked for every case, but it matters most for the last one, where the tool is handed
        // the secret file and has to say so without quoting it.
        EXPECT_EQ(r.output.find(secretHex), std::string::npos) << "no message shows the secret";
    }
    // The refused commands must leave nothing behind: no signature from the failed sign runs, and
    // no secret from the keygen run that lacked --public.
    EXPECT_FALSE(fs::exists(P("file.sig")));
    EXPECT_FALSE(fs::exists(P("s.key")));
    // old.secret holds the digits of signing.secret without the label, so its signature must pass
    // under signing.pub.
    ASSERT_EQ(RunPack({"sign", "--secret", P("old.secret"), P("file")}).status, 0);
    EXPECT_EQ(RunPack({"verify", "--public", P("signing.pub"), P("file")}).status, 0);
}

TEST_F(MirtoPackTest, VerifyRefusesSmallOrderKeysSoTheIdentityForgeryFails) {
    WriteText(P("HotFix.dll.bytes"), "unsigned module");
    const std::vector<uint8_t> forgery = CodeSignature::FromHex(testsupport::IDENTITY_FORGERY_HEX);
    // Written as the raw signature file of the module, so verify finds one and cannot fail just
    // because it is missing.
    WriteText(P("HotFix.dll.bytes.sig"), std::string(forgery.begin(), forgery.end()));
    for (const auto& degenerate : testsupport::DEGENERATE_ED25519_KEYS) {
        SCOPED_TRACE(degenerate.label);
        // Written like a normal public key file, hex digits and a line break, so a failure does
        // not come from the file's format.
        WriteText(P("weak.pub"), std::string(degenerate.hex) + "\n");
        const RunResult r = RunPack({"verify", "--public", P("weak.pub"), P("HotFix.dll.bytes")});
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.output.find(": OK"), std::string::npos) << r.output;
        // Asks for a message of refusal and for no OK line, so a nonzero status for some other
        // reason does not satisfy the test.
        EXPECT_NE(r.output.find("refused"), std::string::npos) << r.output;
    }
}

} // namespace
