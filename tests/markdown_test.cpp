// The reading of a page's blocks, and the matching of a transcript's lines,
// each on a table of small pages and lines.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "markdown.h"
#include "matcher.h"

namespace {

// A small page and what parse must make of it. Line numbers count from 1, as they do in the
// problems.
struct PageCase {
    std::string name;
    std::string text;
    // Each block read, as its first line's number and kind; then each
    // problem, as it begins.
    std::vector<std::pair<std::size_t, markdown::Kind>> blocks;
    // Each is compared over its own length only, so the end of a message can change without
    // touching the table.
    std::vector<std::string> problems;
    std::vector<std::string> programs = {}; // of the first block
    std::string heading{};                  // of the first block
};

// googletest finds this through the type's namespace, so it must stay in the same one; without it
// a failure would show the struct's raw bytes.
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

using markdown::Kind;

// The names become test names, so each must be unique and hold only letters, digits and
// underscores. The fence indented too deep gives two problems because its opening and closing
// lines are each looked at.
const std::vector<PageCase> kPages = {
    {"BacktickAndTildeFences",
     "```sh\nls\n```\n~~~~text\nsome\n~~~~\n",
     {{1, Kind::shown}, {4, Kind::shown}},
     {}},
    {"AClosingFenceWithTrailingSpaces",
     "```text\n$ true\n```   \n",
     {{1, Kind::transcript}},
     {},
     {"true"}},
    {"AShorterFenceDoesNotClose", "````text\n```\n````\n", {{1, Kind::shown}}, {}},
    {"AnInfoStringWithAttributes",
     "```text typed=\"Elm St\" status=1 shown-with=g++\n$ x\n```\n",
     {{1, Kind::transcript}},
     {},
     {"x"}},
    {"AFenceIndentedTooDeep",
     "- item\n\n      ```sh\n      ls\n      ```\n",
     {},
     {"a page:3: a fence indented by more than three spaces",
      "a page:5: a fence indented by more than three spaces"}},
    {"AnUnclosedFence", "```sh\nls\n", {}, {"a page:1: the block opened here is never closed"}},
    {"ABlockOfNoKnownKind", "```python\nprint()\n```\n", {}, {"a page:1: a block that is neither"}},
    {"AnAttributeThatMeansNothing",
     "```text colour=red\n$ ls\n```\n",
     {},
     {"a page:1: the info string's colour=red means nothing here"}},
    {"AnAttributeOnADiff",
     "```diff status=1\n-a\n```\n",
     {},
     {"a page:1: only a transcript takes attributes"}},
    {"AnEmptyHeading", "#\n```sh\nls\n```\n", {{2, Kind::shown}}, {}, {}, ""},
    {"AHeadingWithClosingHashes",
     "## Try it ##\n```sh\nls\n```\n",
     {{2, Kind::shown}},
     {},
     {},
     "Try it"},
    {"ABareDollarLine", "```text\n$ \n```\n", {}, {"a page:1: a \"$ \" line with no command"}},
    {"EveryCommandOfALine",
     "```text\n$ cd build && lldb -b x\n$ FOO=1 echo | gdb -q\n```\n",
     {{1, Kind::transcript}},
     {},
     {"cd", "lldb", "echo", "gdb"}},
    {"ACountZeroHunk",
     "```diff\n--- a/main.cpp\n+++ b/main.cpp\n@@ -0,0 +1 @@\n+x\n```\n",
     {{1, Kind::diff}},
     {}},
};

class Markdown : public testing::TestWithParam<PageCase> {};

TEST_P(Markdown, ReadsEachBlockOrNamesTheLineItCannotRead)
{
    const PageCase& c = GetParam();
    // The name given here comes back at the front of each problem, which is why the expected ones
    // start with "a page:".
    const markdown::Page page = markdown::parse("a page", c.text);
    std::vector<std::pair<std::size_t, Kind>> blocks;
    for (const auto& block : page.blocks)
        blocks.emplace_back(block.line, block.kind);
    EXPECT_EQ(blocks, c.blocks);
    // An ASSERT, because the loop below indexes both lists up to the expected count and would run
    // past the end of a shorter page.problems.
    ASSERT_EQ(page.problems.size(), c.problems.size()) << testing::PrintToString(page.problems);
    for (std::size_t i = 0; i < c.problems.size(); ++i)
        EXPECT_EQ(page.problems[i].substr(0, c.problems[i].size()), c.problems[i]);
    // Cases that expect only problems have no first block to look at.
    if (!page.blocks.empty()) {
        EXPECT_EQ(page.blocks[0].programs, c.programs);
        EXPECT_EQ(page.blocks[0].heading, c.heading);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, Markdown, testing::ValuesIn(kPages),
                         [](const auto& info) { return info.param.name; });

struct MatchCase {
    std::string name;
    std::string pattern;
    std::string text;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.name;
}

// In TwoPlaces the first [..] takes "main + 4", the piece " at main.cpp:" is found at 8, and the
// second takes "17:25". In TheEndMayNotOverlapTheStart "ab" uses two of the three characters,
// which leaves one for "ba", so the match fails.
const std::vector<MatchCase> kMatches = {
    {"TheSameLine", "Surprise Ave", "Surprise Ave", true},
    {"AnotherLine", "Surprise Ave", "Elm", false},
    {"AnyTextInTheMiddle", "Process [..] stopped", "Process 4242 stopped", true},
    {"AnyTextNotAcrossTheRest", "Process [..] stopped", "Process 4242 exited", false},
    {"AnyTextAtTheEnd", "address = 0x[..]", "address = 0x5555", true},
    {"AnyTextAtTheStart", "[..]/scope-lesson-debug'", "'/home/a/build/scope-lesson-debug'", true},
    {"TwoPlaces", "[..] at main.cpp:[..]", "main + 4 at main.cpp:17:25", true},
    {"NoTextIsAnyText", "a[..]b", "ab", true},
    {"TheEndMayNotOverlapTheStart", "ab[..]ba", "aba", false},
};

class Matcher : public testing::TestWithParam<MatchCase> {};

TEST_P(Matcher, MatchesAnyTextWhereTheTranscriptSaysSo)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(matcher::matches(c.pattern, c.text), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Lines, Matcher, testing::ValuesIn(kMatches),
                         [](const auto& info) { return info.param.name; });

// The table's tests run as Lines/Matcher, so this plain test can use the name Matcher without two
// fixtures meeting in one suite.
TEST(Matcher, KeepsThePagesLinesWhereTheyMatchAndTheRealOnesElsewhere)
{
    // "$ run", the pid line and "end" pair up, so the page's [..] survives; "old" pairs with
    // nothing and is dropped, while "new" and "extra" come from the run.
    EXPECT_EQ(matcher::as_written({"$ run", "pid [..]", "old", "end"},
                                  {"$ run", "pid 7", "new", "extra", "end"}),
              (std::vector<std::string>{"$ run", "pid [..]", "new", "extra", "end"}));
}

} // namespace
