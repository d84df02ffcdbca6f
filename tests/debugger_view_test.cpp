// The debugger's view of the lesson: lesson.gdb, run in batch mode against the
// debug build, must show both streets alive while the prompt block lasts and
// only the outer one after its closing brace.

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"

namespace {

// What gdb showed of the streets between one "=== heading ===" of the
// walkthrough and the next.
struct View {
    std::vector<std::string> locals; // from info locals, innermost first
    std::string printed;             // from print street
};

std::map<std::string, View> views_in(const std::string& gdb_output)
{
    const std::regex heading(R"(^=== (.*?):.* ===$)");
    const std::regex local(R"re(^street = "(.*)"$)re");
    const std::regex printed(R"re(^\$\d+ = "(.*)"$)re");
    std::map<std::string, View> views;
    View* current = nullptr;
    std::istringstream lines(gdb_output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, heading))
            current = &views[m[1]];
        else if (current != nullptr && std::regex_match(line, m, local))
            current->locals.push_back(m[1]);
        else if (current != nullptr && std::regex_match(line, m, printed))
            current->printed = m[1];
    }
    return views;
}

TEST(DebuggerView, WalkthroughShowsBothStreetsInThePromptBlockAndOnlyTheOuterOneAfterIt)
{
#ifndef GDB_PATH
    GTEST_SKIP() << "gdb was not found when the build was configured";
#else
    const child::Fd input = child::file_with("Elm St\n");
    // LeakSanitizer, when the lesson is built with it, cannot work under a
    // debugger; the other sanitizer checks still run.
    const child::Result result = child::run(
        {{GDB_PATH, "-q", "-batch", "-nx", "-x", SCOPE_LESSON_GDB_SCRIPT, SCOPE_LESSON_DEBUG_PATH},
         {"ASAN_OPTIONS=detect_leaks=0"},
         input.get()});
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    auto views = views_in(result.out);
    ASSERT_EQ(views.size(), 3u) << result.out << result.err;

    const View& before = views["In the prompt block, before the read"];
    EXPECT_EQ(before.locals, (std::vector<std::string>{"unknown", "Surprise Ave"}));
    EXPECT_EQ(before.printed, "unknown");

    const View& read = views["Just after the word is read"];
    EXPECT_EQ(read.locals, (std::vector<std::string>{"Elm", "Surprise Ave"}));
    EXPECT_EQ(read.printed, "Elm");

    const View& after = views["Past the prompt block's closing brace"];
    EXPECT_EQ(after.locals, (std::vector<std::string>{"Surprise Ave"}));
    EXPECT_EQ(after.printed, "Surprise Ave");

    EXPECT_NE(result.out.find("exited normally"), std::string::npos) << result.out;
#endif
}

} // namespace
