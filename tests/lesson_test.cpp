// The lesson run to the end on input that is already all there: a regular
// file, an empty or broken standard input, an unwritable standard output.

#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "child.h"
#include "transcript.h"

using namespace std::string_literals;

namespace {

struct FileCase {
    std::string name;
    std::string input;
    std::string unread; // what the word rule leaves in the file
    std::vector<std::string> args = {};
    std::vector<std::string> env = {};
    // A word of this many x's goes before the input. It is made only when
    // the case runs: every test program lists every case when it starts.
    std::size_t xs_first = 0;
};

std::vector<FileCase> file_cases()
{
    const std::size_t megabytes = 8 << 20;
    std::vector<FileCase> cases = {
        {"Nothing", "", ""},
        {"OneWordEndingTheInput", "Elm", ""},
        {"OneWordOnALine", "Elm\n", "\n"},
        {"TwoWordsOnALine", "Elm St\n", " St\n"},
        {"LeadingSpacesTabsAndBlankLines", "  \t\n\n \t\n\tElm St\nOak Rd\n", " St\nOak Rd\n"},
        {"OnlyWhitespace", " \t\n\v\f\r\n  \n\n", ""},
        {"CrlfLines", "Elm\r\nOak St\r\n", "\r\nOak St\r\n"},
        {"NulInsideTheWord", "El\0m St\n"s, " St\n"},
        {"NulAsTheWord", "\0 St\n"s, " St\n"},
        {"Utf8Text", "Øresund Straße\n", " Straße\n"},
        {"NoBreakSpaceInsideTheWord", "Elm\xC2\xA0St Rd\n", " Rd\n"},
        {"ControlAndHighBytesThatAreNotWhitespace", "\x1C\x1F\x7F\x85\xA0\xFF Elm\n", " Elm\n"},
        {"WordOfSeveralMegabytes", " tail\n", " tail\n", {}, {}, megabytes},
        {"WordOfSeveralMegabytesEndingTheInput", "", "", {}, {}, megabytes},
        {"Arguments", "Elm St\n", " St\n", {"Oak", "--help", "-"}},
        {"Utf8LocaleNoBreakSpace", "Elm\xC2\xA0St Rd\n", " Rd\n", {}, {"LC_ALL=C.UTF-8"}},
        {"Utf8LocaleIdeographicSpace", "Elm\xE3\x80\x80St Rd\n", " Rd\n", {}, {"LC_ALL=C.UTF-8"}},
    };

    // Each whitespace byte, both before the word and ending it.
    const std::pair<const char*, char> whitespace[] = {
        {"Space", ' '},        {"Tab", '\t'},      {"LineFeed", '\n'},
        {"VerticalTab", '\v'}, {"FormFeed", '\f'}, {"CarriageReturn", '\r'},
    };
    for (const auto& [name, byte] : whitespace)
        cases.push_back(
            {"WordBetween"s + name + "s", byte + "Elm"s + byte + "St\n", byte + "St\n"s});
    return cases;
}

// Named in test names and failure messages by its name alone.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegularFileInput : public testing::TestWithParam<FileCase> {};

TEST_P(RegularFileInput, WritesTheTranscriptAndConsumesOnlyTheFirstWord)
{
    const FileCase& c = GetParam();
    const child::Fd input = child::file_with(std::string(c.xs_first, 'x') + c.input);

    const child::Result result = child::run({child::lesson(c.args), c.env}, input.get());

    EXPECT_EQ(result.out, kTranscript);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit, child::exited(0));
    EXPECT_PRED_FORMAT2(child::same_bytes, child::rest_of(input), c.unread);
}

INSTANTIATE_TEST_SUITE_P(Lesson, RegularFileInput, testing::ValuesIn(file_cases()),
                         [](const auto& info) { return info.param.name; });

// A standard stream to give the lesson, made afresh for each run.
struct Stream {
    const char* name;
    std::function<child::Fd()> open;
};

void PrintTo(const Stream& s, std::ostream* os)
{
    *os << s.name;
}
std::string stream_name(const testing::TestParamInfo<Stream>& info)
{
    return info.param.name;
}

class NoUsableInput : public testing::TestWithParam<Stream> {};

TEST_P(NoUsableInput, WritesTheSameTranscriptAsAnEmptyFile)
{
    const child::Fd input = GetParam().open();

    const child::Result result = child::run({child::lesson()}, input.get());

    EXPECT_EQ(result.out, kTranscript);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit, child::exited(0));
}

INSTANTIATE_TEST_SUITE_P(
    Lesson, NoUsableInput,
    testing::Values(Stream{"DevNull", [] { return child::open_file("/dev/null", O_RDONLY); }},
                    Stream{"Closed", [] { return child::Fd(); }},
                    // Reading a directory fails with EISDIR: a read error, not end of input.
                    Stream{"Directory",
                           [] { return child::open_file(".", O_RDONLY | O_DIRECTORY); }},
                    Stream{"PipeClosedAtOnce",
                           [] {
                               child::Pipe pipe = child::make_pipe();
                               return std::move(pipe.read);
                           }}),
    stream_name);

class UnwritableOutput : public testing::TestWithParam<Stream> {};

TEST_P(UnwritableOutput, StillReadsTheWordExitsZeroAndSaysNothingOnStandardError)
{
    const child::Fd input = child::file_with("Elm St\n");
    const child::Fd output = GetParam().open();
    child::Pipe err = child::make_pipe();

    child::Child lesson({child::lesson()}, {input.get(), output.get(), err.write.get()});
    err.write.close();

    const auto patience = child::patience(std::chrono::seconds(60));
    EXPECT_EQ(child::read_to_end(err.read.get(), patience), "");
    EXPECT_EQ(lesson.wait(patience), child::exited(0));
    EXPECT_EQ(child::rest_of(input), " St\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lesson, UnwritableOutput,
    testing::Values(Stream{"Closed", [] { return child::Fd(); }},
                    Stream{"DevFull", [] { return child::open_file("/dev/full", O_WRONLY); }}),
    stream_name);

} // namespace
