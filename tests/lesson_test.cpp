// The lesson run to the end on input that is already all there: a regular
// file, an empty or broken standard input, an unwritable standard output.

#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"
#include "transcript.h"

using namespace std::string_literals;

namespace {

// What the lesson left of its input: the C library gives back the part of
// its buffer it did not use when the process exits, so the file's offset
// shows exactly how many bytes were consumed.
std::string unread_part(const child::Fd& file)
{
    off_t offset = lseek(file.get(), 0, SEEK_CUR);
    std::string rest;
    char buffer[65536];
    ssize_t n;
    while ((n = pread(file.get(), buffer, sizeof buffer, offset)) > 0) {
        rest.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return rest;
}

struct FileCase {
    std::string name;
    std::string input;
    std::string unread; // what the word rule leaves in the file
    std::vector<std::string> args = {};
    std::vector<std::string> env = {};
};

std::vector<FileCase> file_cases()
{
    const std::string megabytes(8 << 20, 'x');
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
        {"WordOfSeveralMegabytes", megabytes + " tail\n", " tail\n"},
        {"WordOfSeveralMegabytesEndingTheInput", megabytes, ""},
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
    const child::Fd input = child::file_with(c.input);

    const child::Result result = child::run({child::lesson(c.args), c.env, input.get()});

    EXPECT_EQ(result.out, kTranscript);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(unread_part(input), c.unread);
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

    const child::Result result = child::run({child::lesson(), {}, input.get()});

    EXPECT_EQ(result.out, kTranscript);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lesson, NoUsableInput,
    testing::Values(Stream{"DevNull",
                           [] { return child::Fd(open("/dev/null", O_RDONLY | O_CLOEXEC)); }},
                    Stream{"Closed", [] { return child::Fd(); }},
                    // Reading a directory fails with EISDIR: a read error, not end of input.
                    Stream{"Directory",
                           [] { return child::Fd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }},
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

    const pid_t pid =
        child::start({child::lesson(), {}, input.get(), output.get(), err.write.get()});
    err.write.close();

    EXPECT_EQ(child::read_to_end(err.read.get(), std::chrono::seconds(60)), "");
    EXPECT_EQ(child::wait_for_exit(pid, std::chrono::seconds(60)), 0);
    EXPECT_EQ(unread_part(input), " St\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lesson, UnwritableOutput,
    testing::Values(Stream{"Closed", [] { return child::Fd(); }},
                    Stream{"DevFull",
                           [] { return child::Fd(open("/dev/full", O_WRONLY | O_CLOEXEC)); }}),
    stream_name);

TEST(OutOfMemory, AWordTooLongToStoreEndsTheReadAndTheRunGoesOn)
{
    const std::string tail = " tail\n";
    const child::Fd input = child::file_with(std::string(64 << 20, 'x') + tail);

    // 32 MiB of address space: enough to run the lesson, too little to hold the word.
    const child::Result result = child::run(
        {{"sh", "-c", "ulimit -v 32768 && exec \"$0\"", SCOPE_LESSON_PATH}, {}, input.get()});

    EXPECT_EQ(result.out, kTranscript);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    // The read stopped inside the word, where storage ran out.
    EXPECT_GT(unread_part(input).size(), tail.size());
}

} // namespace
