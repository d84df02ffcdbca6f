// The Markdown pages' code blocks, checked against the real programs, as
// markdown.h reads them:
//
// - A transcript's commands run by sh at a terminal of their own, word for
//   word as the page shows them, from a directory laid out like the top of
//   the repository, whose build/ holds this build's lesson and its debug
//   build. What the terminal shows must be what follows each command. A
//   transcript that runs cmake has a build/ of its own instead, configured
//   first as the README's run line leaves it, so that it shows what that
//   line shows when it is run again.
// - A diff of main.cpp must be what `diff -u` makes and must apply exactly,
//   with no offset or fuzz, with `git apply` and with `patch -p1`. A
//   transcript right after it runs against main.cpp as the diff changes
//   it, built as the lesson is, or by the transcript's own cmake.
//
// With SCOPE_LESSON_UPDATE_DOCS=1 in the environment, a transcript or a
// diff that differs is rewritten from the real run instead of failing.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "child.h"
#include "markdown.h"
#include "matcher.h"

namespace {

using namespace std::chrono_literals;
using child::ends_with;
using child::starts_with;
using markdown::Block;
using markdown::join_lines;
using markdown::Kind;
using markdown::Page;
using markdown::split_lines;
using markdown::trim_right;
namespace fs = std::filesystem;

const std::string kSourceDir = scope_lesson::kSourceDir;

bool updating()
{
    const char* setting = std::getenv("SCOPE_LESSON_UPDATE_DOCS");
    return setting != nullptr && std::string(setting) == "1";
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++n;
    return n;
}

// A page as the repository holds it; one that cannot be read is a page
// with that problem.
Page read_page(const std::string& name)
{
    try {
        return markdown::parse(name, read_file(kSourceDir + "/" + name));
    } catch (const std::exception& e) {
        Page page;
        page.name = name;
        page.problems.push_back(name + ":1: " + e.what());
        return page;
    }
}

// Puts `body` in place of the block's, in the page on disk too.
void rewrite(Page& page, const Block& block, const std::vector<std::string>& body)
{
    std::vector<std::string> indented;
    indented.reserve(body.size());
    for (const auto& line : body)
        indented.push_back(line.empty() ? line : std::string(block.indent, ' ') + line);
    page.lines.erase(page.lines.begin() + static_cast<long>(block.first),
                     page.lines.begin() + static_cast<long>(block.last));
    page.lines.insert(page.lines.begin() + static_cast<long>(block.first), indented.begin(),
                      indented.end());
    write_file(kSourceDir + "/" + page.name, join_lines(page.lines));
}

// --- The test cases ---------------------------------------------------------

struct Case {
    std::string name;
    std::string page;
    std::size_t block = 0; // among the page's blocks
    std::string not_run{}; // why the case cannot run in this build
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// Whether `program` is found through PATH, as the shell would find it.
bool installed(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path == nullptr ? "" : path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (access(((dir.empty() ? "." : dir) + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Whether the cmake found through PATH, which a transcript's cmake is, is
// release 3.22 or newer. An older one's Makefiles show more of their work:
// make's directories, and a line as they scan a source's headers.
bool cmake_3_22_or_newer()
{
    const child::Result version = child::run({{"cmake", "--version"}});
    std::istringstream words(version.out);
    std::string cmake;
    std::string word;
    int major = 0;
    int minor = 0;
    char dot = 0;
    words >> cmake >> word >> major >> dot >> minor;
    return version.exit == child::exited(0) && word == "version" && dot == '.' &&
           (major > 3 || (major == 3 && minor >= 22));
}

// Why a transcript cannot be run in this build, if it cannot.
std::string not_run(const Block& block)
{
    if (block.shown_with_gxx &&
        (std::string(scope_lesson::kCxxCompilerId) != "GNU" || scope_lesson::kLibcxx))
        return "it is shown as a build with g++ and libstdc++ shows it";
    for (const auto& program : block.programs) {
        if (program == "gdb" && *scope_lesson::kGdbNotRun != '\0')
            return scope_lesson::kGdbNotRun;
        if (program == "lldb" && *scope_lesson::kLldbNotRun != '\0')
            return scope_lesson::kLldbNotRun;
        if (program.find('/') == std::string::npos && !installed(program))
            return program + " is not installed";
    }
    const auto& programs = block.programs;
    if (std::find(programs.begin(), programs.end(), "cmake") != programs.end() &&
        !cmake_3_22_or_newer())
        return "it is shown as CMake 3.22 or newer shows it";
    return "";
}

struct Cases {
    std::vector<Case> pages;
    std::vector<Case> transcripts;
    std::vector<Case> diffs;
};

// Every case is named by its page and the heading it stands under, so that
// its name stays when lines above it move.
const Cases& all_cases()
{
    static const Cases cases = [] {
        Cases found;
        for (const char* name : scope_lesson::kDocs) {
            const Page page = read_page(name);
            std::string stem = name;
            stem = stem.substr(0, stem.rfind('.'));
            const std::string prefix = child::name_part(stem);
            found.pages.push_back({prefix, name});
            std::vector<std::string> taken;
            for (std::size_t b = 0; b < page.blocks.size(); ++b) {
                const Block& block = page.blocks[b];
                if (block.kind == Kind::shown)
                    continue;
                // Diffs and transcripts are counted apart, so that a
                // variation's diff and transcript have the same number.
                std::string base = prefix + "_" + child::name_part(block.heading);
                const std::string key = (block.kind == Kind::diff ? "diff " : "") + base;
                const auto seen = std::count(taken.begin(), taken.end(), key);
                taken.push_back(key);
                if (seen > 0)
                    base += "_" + std::to_string(seen + 1);
                Case c{base, name, b};
                if (block.kind == Kind::diff) {
                    found.diffs.push_back(c);
                    continue;
                }
                c.not_run = not_run(block);
                if (!c.not_run.empty())
                    c.name += "_not_run_because_" + child::name_part(c.not_run);
                found.transcripts.push_back(c);
            }
        }
        return found;
    }();
    return cases;
}

// --- Running a transcript ---------------------------------------------------

// One command of a transcript, with what it shows and what is typed at it.
struct Command {
    std::string line; // without the "$ "
    std::vector<std::string> shown;
    struct Typed {
        std::string prompt; // typed after this prompt's n-th appearance
        std::size_t nth;
        std::string text;
    };
    std::vector<Typed> typed;
};

std::vector<Command> commands_of(const std::vector<std::string>& body,
                                 const std::vector<std::string>& texts)
{
    std::vector<Command> commands;
    for (const auto& line : body) {
        if (starts_with(line, "$ "))
            commands.push_back({line.substr(2), {}, {}});
        else
            commands.back().shown.push_back(line);
    }
    // A blank line before the next command only separates the two.
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        if (!commands[i].shown.empty() && commands[i].shown.back().empty())
            commands[i].shown.pop_back();
    }

    // A transcript being rewritten may no longer show where its typing
    // goes, so then each text is typed when the program has been quiet.
    if (updating()) {
        for (const auto& text : texts)
            commands.front().typed.push_back({"", 0, text});
        return commands;
    }

    // Each text is typed at the prompt on the next line that ends with it.
    std::size_t c = 0;
    std::size_t line = 0;
    for (const auto& text : texts) {
        for (;; ++line) {
            while (c < commands.size() && line >= commands[c].shown.size()) {
                ++c;
                line = 0;
            }
            if (c == commands.size())
                throw std::runtime_error("typed=\"" + text +
                                         "\" follows no prompt in the transcript");
            const std::string& l = commands[c].shown[line];
            if (l.size() > text.size() && ends_with(l, text))
                break;
        }
        Command& command = commands[c];
        const std::string& l = command.shown[line];
        const std::string prompt = l.substr(0, l.size() - text.size());
        const std::string before =
            join_lines({command.shown.begin(), command.shown.begin() + static_cast<long>(line)}) +
            prompt;
        command.typed.push_back({prompt, count_of(before, prompt), text});
        ++line;
    }
    return commands;
}

// A terminal shows a line feed as a carriage return and a line feed, and a
// debugger passing on its program's terminal adds another. A colour, such
// as make's for the step it is at, is shown as the text in that colour,
// which is how a page shows it.
std::string plain_lines(const std::string& shown)
{
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown.compare(i, 2, "\x1b[") == 0) {
            const std::size_t end = shown.find_first_not_of("0123456789;", i + 2);
            if (end != std::string::npos && shown[end] == 'm') {
                i = end;
                continue;
            }
        }
        if (shown[i] == '\r') {
            const std::size_t end = shown.find_first_not_of('\r', i);
            if (end != std::string::npos && shown[end] == '\n') {
                i = end - 1;
                continue;
            }
        }
        text += shown[i];
    }
    return text;
}

struct Ran {
    std::string shown;
    child::Exit exit;
};

// The terminal's local modes (echo, line editing), as the program at its
// other end has set them.
tcflag_t local_modes(int screen)
{
    termios modes{};
    if (tcgetattr(screen, &modes) != 0)
        return 0;
    return modes.c_lflag;
}

// Runs one command by sh at a terminal of its own in `dir`, which is its
// home too, typing what it is given at its prompts, and returns what the
// terminal showed.
//
// A text is typed as a person types it: once its prompt has stood for a
// moment with nothing more written and the terminal's modes unchanged. A line
// editor such as lldb's writes its prompt before it turns the terminal's echo
// off, and a text typed in between is shown twice.
Ran run_at_terminal(const Command& command, const std::string& dir)
{
    child::Terminal terminal(
        {{"sh", "-c", command.line},
         {"TERM=dumb", "LC_ALL=C.UTF-8", "HOME=" + dir, "ASAN_OPTIONS=detect_leaks=0"},
         dir},
        child::kTerminal);
    const int screen = terminal.master.get();
    const auto deadline = std::chrono::steady_clock::now() + child::patience(60s);
    std::string raw;
    std::string shown;
    std::size_t next = 0;
    ssize_t n = 0;
    for (;;) {
        // Where the transcript shows no prompt, the text waits for a second
        // of quiet; at a prompt, for a moment.
        bool at_prompt = false;
        auto pause = 1000ms;
        if (next < command.typed.size()) {
            const auto& t = command.typed[next];
            at_prompt = t.prompt.empty() ||
                        (count_of(shown, t.prompt) >= t.nth && ends_with(shown, t.prompt));
            if (!t.prompt.empty())
                pause = 150ms;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto until = at_prompt ? std::min(deadline, now + pause) : deadline;
        const tcflag_t modes = local_modes(screen);
        n = child::read_some(screen, raw, until);
        if (n == 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        if (n > 0) {
            shown = plain_lines(raw);
        } else if (local_modes(screen) == modes) {
            child::write_all(screen, command.typed[next].text + "\n");
            ++next;
        }
    }
    if (n != 0)
        return {shown, child::timed_out(child::patience(60s))};
    return {shown, terminal.child.wait(child::patience(10s))};
}

// Makes `dir` look like the top of the repository, for a transcript's
// commands: every entry there is linked into it but what `dir` has of its
// own already (a changed main.cpp, say), and build/ holds `lesson` as
// scope-lesson and this build's debug build as scope-lesson-debug; or,
// with no `lesson`, is left empty, for the transcript's own build.
void lay_out_like_the_repository(const std::string& dir, const std::string& lesson)
{
    for (const auto& entry : fs::directory_iterator(kSourceDir)) {
        const fs::path name = entry.path().filename();
        if (name != "build" && !fs::exists(fs::path(dir) / name))
            fs::create_symlink(entry.path(), fs::path(dir) / name);
    }
    fs::create_directories(fs::path(dir) / "build");
    if (lesson.empty())
        return;
    fs::create_symlink(lesson, fs::path(dir) / "build" / "scope-lesson");
    fs::create_symlink(scope_lesson::kLessonDebugPath,
                       fs::path(dir) / "build" / "scope-lesson-debug");
}

// What the page's transcript shows when its commands run in `dir`: the
// lines as written, but for those a real run shows otherwise, and whether
// any command ran out of time.
struct Compared {
    std::vector<std::string> real;
    bool timed_out = false;
};

Compared run_transcript(const Block& transcript, const std::vector<std::string>& body,
                        const std::string& dir, const std::string& where)
{
    Compared compared;
    for (const auto& command : commands_of(body, transcript.typed)) {
        const Ran ran = run_at_terminal(command, dir);
        compared.timed_out = compared.timed_out || ran.exit.how == child::Exit::How::timed_out;
        EXPECT_EQ(ran.exit, child::exited(transcript.status)) << where << ": $ " << command.line;
        if (!compared.real.empty())
            compared.real.emplace_back();
        compared.real.push_back("$ " + command.line);
        for (const auto& line : split_lines(ran.shown))
            compared.real.push_back(trim_right(line));
    }
    return compared;
}

class Docs : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        std::string dir = testing::TempDir() + "scope-lesson-docs-XXXXXX";
        if (mkdtemp(dir.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        scratch_ = dir;
        page_ = read_page(GetParam().page);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    [[nodiscard]] const Block& block() const { return page_.blocks.at(GetParam().block); }
    [[nodiscard]] std::string where(const Block& b) const
    {
        return page_.name + ":" + std::to_string(b.line);
    }

    // Runs a command in the scratch directory, failing the test if it does
    // not exit with 0.
    bool in_scratch(const std::vector<std::string>& argv)
    {
        const child::Result result = child::run({argv, {"HOME=" + scratch_, "LC_ALL=C"}, scratch_});
        EXPECT_EQ(result.exit, child::exited(0)) << argv.at(0) << ":\n" << result.out << result.err;
        return result.exit == child::exited(0);
    }

    // The unified diff of two texts, as `diff -u` shows it.
    std::string unified_diff(const std::string& a, const std::string& a_label, const std::string& b,
                             const std::string& b_label)
    {
        write_file(scratch_ + "/a.txt", a);
        write_file(scratch_ + "/b.txt", b);
        return child::run({{"diff", "-u", "--label", a_label, "--label", b_label,
                            scratch_ + "/a.txt", scratch_ + "/b.txt"}})
            .out;
    }

    Page page_;
    std::string scratch_;
};

// --- Pages --------------------------------------------------------------------

class Pages : public Docs {};

TEST_P(Pages, EveryBlockIsATranscriptADiffOrShownAsItIs)
{
    for (const auto& problem : page_.problems)
        ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(Docs, Pages, testing::ValuesIn(all_cases().pages), case_name);

// --- Diffs ------------------------------------------------------------------

class Diffs : public Docs {};

TEST_P(Diffs, IsWhatDiffUMakesAndAppliesExactlyWithGitApplyAndPatch)
{
    const Block& diff = block();
    const std::string source = read_file(kSourceDir + "/main.cpp");
    const std::string written = join_lines(markdown::body_of(page_, diff));
    write_file(scratch_ + "/change.diff", written);
    for (const char* dir : {"/git", "/patch", "/original"}) {
        fs::create_directory(scratch_ + dir);
        write_file(scratch_ + dir + "/main.cpp", source);
    }

    // Hunks that apply only at an offset or with fuzz are reported, not refused.
    auto exact = [](const child::Result& r) {
        const std::string said = r.out + r.err;
        return r.exit == child::exited(0) && said.find("offset") == std::string::npos &&
               said.find("fuzz") == std::string::npos;
    };
    const child::Result git = child::run(
        {{"git", "apply", "-v", "../change.diff"}, {"HOME=" + scratch_}, scratch_ + "/git"});
    const child::Result patch = child::run({{"patch", "-p1", "-F0", "-i", "../change.diff"},
                                            {"HOME=" + scratch_},
                                            scratch_ + "/patch"});
    const std::string patched = read_file(scratch_ + "/patch/main.cpp");
    const std::string made = unified_diff(source, "a/main.cpp", patched, "b/main.cpp");
    if (exact(git) && exact(patch) && read_file(scratch_ + "/git/main.cpp") == patched &&
        made == written)
        return;

    if (updating()) {
        // main.cpp has changed under the diff: take what patch makes of it,
        // fuzz and all, and write that change down as diff -u has it.
        const child::Result loose = child::run({{"patch", "-p1", "-i", "../change.diff"},
                                                {"HOME=" + scratch_},
                                                scratch_ + "/original"});
        ASSERT_EQ(loose.exit, child::exited(0))
            << where(diff) << ": the diff no longer applies at all:\n"
            << loose.out << loose.err;
        rewrite(
            page_, diff,
            split_lines(unified_diff(source, "a/main.cpp",
                                     read_file(scratch_ + "/original/main.cpp"), "b/main.cpp")));
        return;
    }
    EXPECT_TRUE(exact(git)) << where(diff) << ": git apply does not apply the diff exactly:\n"
                            << git.out << git.err;
    EXPECT_TRUE(exact(patch)) << where(diff) << ": patch -p1 -F0 does not apply the diff exactly:\n"
                              << patch.out << patch.err;
    if (exact(git) && exact(patch)) {
        EXPECT_EQ(read_file(scratch_ + "/git/main.cpp"), patched)
            << where(diff) << ": git apply and patch make different files of it";
        EXPECT_EQ(made, written) << where(diff)
                                 << ": the diff is not what diff -u makes of the change; "
                                    "the update-docs target rewrites it:\n"
                                 << unified_diff(written, where(diff), made, "diff -u");
    }
}

INSTANTIATE_TEST_SUITE_P(Docs, Diffs, testing::ValuesIn(all_cases().diffs), case_name);

// --- Transcripts ------------------------------------------------------------

class Transcripts : public Docs {
protected:
    // Writes main.cpp as the diff before the transcript changes it into the
    // scratch directory, and builds it there as the lesson is built.
    bool change_the_lesson(const Block& diff, bool build)
    {
        write_file(scratch_ + "/change.diff", join_lines(markdown::body_of(page_, diff)));
        write_file(scratch_ + "/main.cpp", read_file(kSourceDir + "/main.cpp"));
        const std::vector<std::string> patch =
            updating() ? std::vector<std::string>{"patch", "-p1", "-i", "change.diff"}
                       : std::vector<std::string>{"patch", "-p1", "-F0", "-i", "change.diff"};
        if (!in_scratch(patch))
            return false;
        if (!build)
            return true;
        std::vector<std::string> compile{scope_lesson::kCxxCompiler};
        std::istringstream flags(std::string(scope_lesson::kCxxFlags) + " " +
                                 scope_lesson::kLinkerFlags);
        compile.insert(compile.end(), std::istream_iterator<std::string>(flags),
                       std::istream_iterator<std::string>());
        compile.insert(compile.end(), {"main.cpp", "-o", scratch_ + "/scope-lesson"});
        return in_scratch(compile);
    }
};

TEST_P(Transcripts, IsWhatTheRealProgramsShow)
{
    if (!GetParam().not_run.empty())
        GTEST_SKIP() << GetParam().not_run;
    const Block& transcript = block();
    const auto body = markdown::body_of(page_, transcript);

    // The lesson the commands run: as built, or as the diff before the
    // transcript changes it. A transcript that runs cmake builds it itself,
    // in a build/ configured as the README's run line leaves it.
    const auto& programs = transcript.programs;
    const bool builds = std::find(programs.begin(), programs.end(), "cmake") != programs.end();
    std::string lesson = builds ? "" : scope_lesson::kLessonPath;
    const auto at = static_cast<std::size_t>(&transcript - page_.blocks.data());
    if (at > 0 && page_.blocks[at - 1].kind == Kind::diff) {
        const bool runs_the_lesson =
            std::find(programs.begin(), programs.end(), "build/scope-lesson") != programs.end();
        if (!change_the_lesson(page_.blocks[at - 1], runs_the_lesson && !builds))
            return;
        if (!builds)
            lesson = scratch_ + "/scope-lesson";
    }
    lay_out_like_the_repository(scratch_, lesson);
    if (builds && !in_scratch({"cmake", "-S", ".", "-B", "build"}))
        return;

    const Compared ran = run_transcript(transcript, body, scratch_, where(transcript));
    std::vector<std::string> written;
    written.reserve(body.size());
    for (const auto& line : body)
        written.push_back(trim_right(line));
    const auto compared = matcher::as_written(written, ran.real);
    if (compared == written)
        return;
    if (updating() && !ran.timed_out) {
        rewrite(page_, transcript, compared);
        return;
    }
    ADD_FAILURE() << where(transcript) << (ran.timed_out ? ", which timed out and was killed" : "")
                  << ": the transcript differs from a real run:\n"
                  << unified_diff(join_lines(written), where(transcript), join_lines(compared),
                                  "the real run");
}

INSTANTIATE_TEST_SUITE_P(Docs, Transcripts, testing::ValuesIn(all_cases().transcripts), case_name);

// How a transcript is run, each on a page of one transcript that a real run
// must show as written.
struct RunCase {
    std::string name;
    std::string page;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<RunCase> kRuns = {
    // A command runs as the page shows it, spaces and all.
    {"ACommandRunsWordForWord", "```text\n$ printf '%s\\n' 'two  spaces'\ntwo  spaces\n```\n"},
    // A program that turns its terminal's echo off after its prompt, as a
    // line editor does, is typed at only once it has, so the text is shown
    // once: by the program, not by the terminal as well.
    {"TypingWaitsUntilTheProgramHasSetItsTerminalUp",
     "```text typed=\"Elm\"\n"
     "$ sh -c 'printf \"Street? \"; stty -echo; read -r s; stty echo; echo \"$s\"'\n"
     "Street? Elm\n"
     "```\n"},
};

class Transcript : public testing::TestWithParam<RunCase> {};

TEST_P(Transcript, ShowsWhatARealRunShows)
{
    const Page page = markdown::parse("a page", GetParam().page);
    ASSERT_EQ(page.blocks.size(), 1U) << testing::PrintToString(page.problems);
    const auto body = markdown::body_of(page, page.blocks[0]);
    const Compared ran = run_transcript(page.blocks[0], body, testing::TempDir(), "a page:1");
    EXPECT_EQ(ran.real, body);
}

INSTANTIATE_TEST_SUITE_P(Runs, Transcript, testing::ValuesIn(kRuns),
                         [](const auto& info) { return info.param.name; });

} // namespace
