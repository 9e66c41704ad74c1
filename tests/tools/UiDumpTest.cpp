/*
 * Runs the UI dump program as a child process and checks its exit status and the text it prints.
 * The tests are compiled only when the build defines MIRTO_UI_DUMP_PATH, the path of that program.
 * They pass their arguments to RunDump and search the returned output for fragments, so the order
 * of the fragments is not checked.
 */
#ifdef MIRTO_UI_DUMP_PATH

#include "ChildProcess.h"
#include "ScratchDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Dump {
    int status;
    std::string output;
};

Dump RunDump(const std::vector<std::string>& args) {
    testsupport::ScratchDir dir("uidump");
    std::string out = (dir.Path() / "out.txt").string();
    std::vector<std::string> argv{MIRTO_UI_DUMP_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto status = testsupport::ChildProcess::Run(argv, 60, out);
    // Without an exit status the result is -1, which matches none of the statuses the tests expect
    // (0, 1 and 64).
    return {status.value_or(-1), testsupport::ReadFile(out)};
}

} // namespace

TEST(UiDump, PrintsTheLoadingViewsTreeRectanglesAndTextMesh) {
    Dump d = RunDump({"--screen", "720x1280"});
    ASSERT_EQ(d.status, 0) << d.output;
    // The slider spans 10% to 90% of the 720 wide screen (72 to 648); its fill has zero width,
    // from 72 to 72.
    for (const char* line : {"Canvas [Canvas, RectTransform]  rect (0.00, 0.00)-(720.00, 1280.00)",
                             "    Slider [RectTransform, Image, Slider]  rect (72.00, 244.00)-(648.00, 268.00)",
                             "        Fill [RectTransform, Image]  rect (72.00, 244.00)-(72.00, 268.00)",
                             "    txt_proress [RectTransform, Text]", "      mesh 8 vertices, 4 triangles",
                             "triangles:  0 1 2  2 3 0  4 5 6  6 7 4"}) {
        EXPECT_NE(d.output.find(line), std::string::npos) << line << "\n" << d.output;
    }
}

TEST(UiDump, PrintsATemplateFile) {
    testsupport::ScratchDir dir("uidump-file");
    const std::string file = (dir.Path() / "Label.prefab.json").string();
    testsupport::WriteFile(file, R"({"format": 1, "objects": [{"name": "Box", "parent": -1, "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [40, 20]}}, {"type": "Image", "fields": {"color": [0, 1, 0, 1]}}]}]})");
    Dump d = RunDump({"--file", file, "--screen", "100x100"});
    ASSERT_EQ(d.status, 0) << d.output;
    // A 40 x 20 box centred on 100 x 100 begins at ((100 - 40) / 2, (100 - 20) / 2) = (30, 40).
    EXPECT_NE(d.output.find("  Box [RectTransform, Image]  rect (30.00, 40.00)-(70.00, 60.00)"), std::string::npos)
        << d.output;
    // Mesh positions are relative to the box's centre, so its top-left corner is (-20, 10); the
    // green of 1 is printed as 255.
    EXPECT_NE(d.output.find("-20.000     10.000    0.000     0 255   0 255"), std::string::npos) << d.output;
}

TEST(UiDump, RefusesBadArgumentsAndUnknownTemplates) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Malformed or unknown arguments end with 64, a well-formed request for a template that does
    // not exist with 1.
    const Case cases[] = {{{"--screen", "wide"}, 64, "--screen needs WIDTHxHEIGHT"},
                          {{"--bogus"}, 64, "unknown argument --bogus"},
                          {{"--template", "Missing"}, 1, "no built-in template named \"Missing\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Dump d = RunDump(c.args);
        EXPECT_EQ(d.status, c.status);
        EXPECT_NE(d.output.find(c.message), std::string::npos) << d.output;
    }
}

#endif
