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

const auto kPatience = child::patience(20s);
// How long the lesson is watched to see that it is still waiting.
const auto kQuiet = child::patience(300ms);

// What a terminal shows of `text`: it turns each line feed into a carriage
// return and a line feed.
std::string as_shown(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\n')
            shown += '\r';
        shown += c;
    }
    return shown;
}

TEST(PipeInput, PromptsBeforeReadingAndWaitsThroughBlankLinesForAWord)
{
    child::Pipe in = child::make_pipe();
    child::Pipe out = child::make_pipe();
    child::Pipe err = child::make_pipe();
    child::Child lesson({child::lesson()}, {in.read.get(), out.write.get(), err.write.get()});
    in.read.close();
    out.write.close();
    err.write.close();

    const std::string before_the_read = kBanner + kPrompt;
    EXPECT_EQ(child::read_bytes(out.read.get(), before_the_read.size(), kPatience),
              before_the_read);

    child::write_all(in.write.get(), "  \n\t\n\n");
    EXPECT_EQ(child::read_for(out.read.get(), kQuiet), "");
    EXPECT_FALSE(lesson.has_exited());

    // Standard input stays open: the word alone must be enough.
    child::write_all(in.write.get(), "Elm\n");
    EXPECT_EQ(child::read_to_end(out.read.get(), kPatience), kAnswer);
    EXPECT_EQ(lesson.wait(kPatience), child::exited(0));
    EXPECT_EQ(child::read_to_end(err.read.get(), kPatience), "");
}

TEST(TerminalInput, ShowsThePromptAndIgnoresEmptyLinesUntilAWordIsEntered)
{
    child::Pipe err = child::make_pipe();
    child::Terminal terminal({child::lesson()}, err.write.get());
    err.write.close();
    const int screen = terminal.master.get();

    const std::string shown = as_shown(kBanner + kPrompt);
    EXPECT_EQ(child::read_bytes(screen, shown.size(), kPatience), shown);

    // The terminal echoes what is typed.
    child::write_all(screen, "\n");
    EXPECT_EQ(child::read_for(screen, kQuiet), "\r\n");
    EXPECT_FALSE(terminal.child.has_exited());

    child::write_all(screen, "Elm St\n");
    EXPECT_EQ(child::read_to_end(screen, kPatience), as_shown("Elm St\n" + kAnswer));
    EXPECT_EQ(terminal.child.wait(kPatience), child::exited(0));
    EXPECT_EQ(child::read_to_end(err.read.get(), kPatience), "");
}

} // namespace
