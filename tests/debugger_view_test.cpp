// The debugger's view of the lesson: each walkthrough, run in batch mode
// against the debug build, must show both streets alive while the prompt
// block lasts, the inner one holding the word just after the read, and only
// the outer one after the block's closing brace.

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"

namespace {

// What a walkthrough showed of the streets between one "=== heading ===" and
// the next.
struct View {
    std::vector<std::string> locals; // every street alive, in the debugger's order
    std::string printed;             // what the name street means there
};

std::map<std::string, View> views_in(const std::string& output)
{
    // lldb echoes the comments that hold its headings, and shows types.
    const std::regex heading(R"(^(?:\(lldb\) # )?=== (.*?):.* ===$)");
    const std::regex local(R"re(^(?:\(std::string\) )?street = "(.*)"$)re");
    const std::regex printed(R"re(^(?:\(std::string\) )?\$\d+ = "(.*)"$)re");
    std::map<std::string, View> views;
    View* current = nullptr;
    std::istringstream lines(output);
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

struct Walkthrough {
    std::string name;
    const char* debugger; // null if it was not found
    std::vector<std::string> args;
    bool inner_first; // the order in which the debugger lists the streets
    std::string exited_normally;
};

void PrintTo(const Walkthrough& w, std::ostream* os)
{
    *os << w.name;
}

#ifndef GDB_PATH
#define GDB_PATH nullptr
#endif
#ifndef LLDB_PATH
#define LLDB_PATH nullptr
#endif

const Walkthrough kGdb{"gdb",
                       GDB_PATH,
                       {"-q", "-batch", "-nx", "-x", "lesson.gdb", SCOPE_LESSON_DEBUG_PATH},
                       true,
                       "exited normally"};
// lldb takes the word from street.txt, which says "Elm St" as the test does.
const Walkthrough kLldb{"lldb",
                        LLDB_PATH,
                        {"-b", "-x", "-s", "lesson.lldb", SCOPE_LESSON_DEBUG_PATH},
                        false,
                        "exited with status = 0"};

// Each debugger shows the streets well only with the standard library it
// comes with: gdb with libstdc++ on Linux, lldb with libc++ as on macOS.
#ifdef _LIBCPP_VERSION
const Walkthrough& kForThisLibrary = kLldb;
#else
const Walkthrough& kForThisLibrary = kGdb;
#endif

class DebuggerView : public testing::TestWithParam<Walkthrough> {};

TEST_P(DebuggerView, ShowsBothStreetsInTheInnerBlockAndOnlyTheOuterOneAfterIt)
{
    const Walkthrough& w = GetParam();
    if (w.name != kForThisLibrary.name)
        GTEST_SKIP() << w.name << " is tried in the build with its own standard library";
    if (w.debugger == nullptr)
        GTEST_SKIP() << w.name << " was not found when the build was configured";

    std::vector<std::string> argv{w.debugger};
    argv.insert(argv.end(), w.args.begin(), w.args.end());
    const child::Fd input = child::file_with("Elm St\n");
    // LeakSanitizer, when the lesson is built with it, cannot work under a
    // debugger; the other sanitizer checks still run.
    const child::Result result = child::run({argv,
                                             {"ASAN_OPTIONS=detect_leaks=0"},
                                             input.get(),
                                             child::kClosed,
                                             child::kClosed,
                                             SCOPE_LESSON_SOURCE_DIR});
    ASSERT_EQ(result.exit, child::exited(0)) << result.out << result.err;

    auto views = views_in(result.out);
    ASSERT_EQ(views.size(), 3U) << result.out << result.err;
    auto in_order = [&](std::vector<std::string> innermost_first) {
        if (!w.inner_first)
            std::reverse(innermost_first.begin(), innermost_first.end());
        return innermost_first;
    };

    const View& before = views["In the inner block, before the read"];
    EXPECT_EQ(before.locals, in_order({"unknown", "Surprise Ave"}));
    EXPECT_EQ(before.printed, "unknown");

    const View& read = views["Just after the word is read"];
    EXPECT_EQ(read.locals, in_order({"Elm", "Surprise Ave"}));
    EXPECT_EQ(read.printed, "Elm");

    const View& after = views["Past the inner block's closing brace"];
    EXPECT_EQ(after.locals, std::vector<std::string>{"Surprise Ave"});
    EXPECT_EQ(after.printed, "Surprise Ave");

    EXPECT_NE(result.out.find(w.exited_normally), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Walkthroughs, DebuggerView, testing::Values(kGdb, kLldb),
                         [](const auto& info) { return info.param.name; });

} // namespace
