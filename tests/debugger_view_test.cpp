// The debugger's view of the lesson: each walkthrough, run in batch mode
// against the debug build, must show both streets alive while the inner
// block lasts, the inner one holding the word just after the read, and only
// the outer one after the block's closing brace.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "child.h"

namespace {

using child::starts_with;

// What a walkthrough showed of the streets at one of its numbered stops.
struct View {
    std::vector<std::string> locals; // every street alive, in the debugger's order
    std::string printed;             // what the name street means there
};

// The quoted value at the end of a line such as `street = "Elm"`.
bool quoted_after(const std::string& line, const std::string& before, std::string& value)
{
    if (!starts_with(line, before) || line.size() < before.size() + 2 || line.back() != '"' ||
        line[before.size()] != '"')
        return false;
    value = line.substr(before.size() + 1, line.size() - before.size() - 2);
    return true;
}

// The stops are headed "=== 1. ..." by gdb and "(lldb) # 1. ..." by lldb;
// lldb puts each value's type before it.
std::vector<View> views_in(const std::string& output)
{
    std::vector<View> views;
    std::size_t from = 0;
    while (from < output.size()) {
        const std::size_t end = std::min(output.find('\n', from), output.size());
        std::string line = output.substr(from, end - from);
        from = end + 1;
        for (const char* prefix : {"=== ", "(lldb) # ", "(std::string) "}) {
            if (starts_with(line, prefix))
                line.erase(0, std::string(prefix).size());
        }
        std::string value;
        if (line.size() > 2 && std::isdigit(static_cast<unsigned char>(line[0])) != 0 &&
            line[1] == '.')
            views.emplace_back();
        else if (!views.empty() && quoted_after(line, "street = ", value))
            views.back().locals.push_back(value);
        else if (!views.empty() && starts_with(line, "$") && line.find(" = ") != std::string::npos)
            quoted_after(line, line.substr(0, line.find(" = ") + 3), views.back().printed);
    }
    return views;
}

struct Walkthrough {
    std::string name;
    std::string debugger;
    std::string not_run; // why it cannot run in this build, if it cannot
    std::vector<std::string> args;
    bool inner_first; // the order in which the debugger lists the streets
    std::string exited_normally;
};

void PrintTo(const Walkthrough& w, std::ostream* os)
{
    *os << w.name;
}

std::string test_name(const testing::TestParamInfo<Walkthrough>& info)
{
    const Walkthrough& w = info.param;
    return w.not_run.empty() ? w.name : w.name + "_not_run_because_" + child::name_part(w.not_run);
}

// lldb takes the word from street.txt, which says "Elm St" as gdb's input here does.
const std::vector<Walkthrough> kWalkthroughs = {
    {"gdb",
     scope_lesson::kGdb,
     scope_lesson::kGdbNotRun,
     {"-q", "-batch", "-nx", "-x", "lesson.gdb", scope_lesson::kLessonDebugPath},
     true,
     "exited normally"},
    {"lldb",
     scope_lesson::kLldb,
     scope_lesson::kLldbNotRun,
     {"-b", "-x", "-s", "lesson.lldb", scope_lesson::kLessonDebugPath},
     false,
     "exited with status = 0"},
};

class DebuggerView : public testing::TestWithParam<Walkthrough> {};

TEST_P(DebuggerView, ShowsBothStreetsInTheInnerBlockAndOnlyTheOuterOneAfterIt)
{
    const Walkthrough& w = GetParam();
    if (!w.not_run.empty())
        GTEST_SKIP() << w.not_run;

    std::vector<std::string> argv{w.debugger};
    argv.insert(argv.end(), w.args.begin(), w.args.end());
    const child::Fd input = child::file_with("Elm St\n");
    // LeakSanitizer, when the lesson is built with it, cannot work under a
    // debugger; the other sanitizer checks still run.
    const child::Result result =
        child::run({argv, {"ASAN_OPTIONS=detect_leaks=0"}, scope_lesson::kSourceDir}, input.get());
    ASSERT_EQ(result.exit, child::exited(0)) << result.out << result.err;

    const auto views = views_in(result.out);
    ASSERT_EQ(views.size(), 3U) << result.out << result.err;
    auto in_order = [&](std::vector<std::string> innermost_first) {
        if (!w.inner_first)
            std::reverse(innermost_first.begin(), innermost_first.end());
        return innermost_first;
    };

    // Before the read, just after it, and past the inner block.
    EXPECT_EQ(views[0].locals, in_order({"unknown", "Surprise Ave"})) << result.out;
    EXPECT_EQ(views[0].printed, "unknown");
    EXPECT_EQ(views[1].locals, in_order({"Elm", "Surprise Ave"})) << result.out;
    EXPECT_EQ(views[1].printed, "Elm");
    EXPECT_EQ(views[2].locals, std::vector<std::string>{"Surprise Ave"}) << result.out;
    EXPECT_EQ(views[2].printed, "Surprise Ave");

    EXPECT_NE(result.out.find(w.exited_normally), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Walkthroughs, DebuggerView, testing::ValuesIn(kWalkthroughs), test_name);

} // namespace
