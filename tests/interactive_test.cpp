// The lesson talked to while it runs, through a pipe the test keeps open and
// at a terminal: the prompt must be out before it waits, and it must go on
// waiting until a word arrives.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "child.h"
#include "transcript.h"

namespace {

using namespace std::chrono_literals;

// Long enough for a run under valgrind.
constexpr auto kPatience = 20s;
// How long the lesson is watched to see that it is still waiting.
constexpr auto kQuiet = 300ms;

TEST(PipeInput, PromptsBeforeReadingAndWaitsThroughBlankLinesForAWord)
{
    child::Pipe in = child::make_pipe();
    child::Pipe out = child::make_pipe();
    child::Pipe err = child::make_pipe();
    const pid_t pid =
        child::start({child::lesson(), {}, in.read.get(), out.write.get(), err.write.get()});
    in.read.close();
    out.write.close();
    err.write.close();

    EXPECT_EQ(child::read_bytes(out.read.get(), 78, kPatience), kBanner + kPrompt);

    child::write_all(in.write.get(), "  \n\t\n\n");
    EXPECT_EQ(child::read_for(out.read.get(), kQuiet), "");
    EXPECT_FALSE(child::has_exited(pid));

    // Standard input stays open: the word alone must be enough.
    child::write_all(in.write.get(), "Elm\n");
    EXPECT_EQ(child::read_to_end(out.read.get(), kPatience), kAnswer);
    EXPECT_EQ(child::wait_for_exit(pid, kPatience), 0);
    EXPECT_EQ(child::read_to_end(err.read.get(), kPatience), "");
}

TEST(TerminalInput, ShowsThePromptAndIgnoresEmptyLinesUntilAWordIsEntered)
{
    child::Pipe err = child::make_pipe();
    child::Fd terminal;
    const pid_t pid = child::start_on_terminal({child::lesson()}, err.write.get(), terminal);
    err.write.close();

    // The terminal shows each line feed as carriage return and line feed,
    // and echoes what is typed.
    const std::string shown = "Introduction to Scope: Duplicate Variables\r\n" + kPrompt;
    EXPECT_EQ(child::read_bytes(terminal.get(), shown.size(), kPatience), shown);

    child::write_all(terminal.get(), "\n");
    EXPECT_EQ(child::read_for(terminal.get(), kQuiet), "\r\n");
    EXPECT_FALSE(child::has_exited(pid));

    child::write_all(terminal.get(), "Elm St\n");
    EXPECT_EQ(child::read_to_end(terminal.get(), kPatience), "Elm St\r\nSurprise Ave\r\n");
    EXPECT_EQ(child::wait_for_exit(pid, kPatience), 0);
    EXPECT_EQ(child::read_to_end(err.read.get(), kPatience), "");
}

} // namespace
