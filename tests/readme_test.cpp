// The README's transcripts, run for real. Each ```text block that starts
// with "$ " is a transcript: every "$ " line is a command, run at a terminal
// of its own, and the lines after it are what the command shows there. A
// ```diff block of main.cpp just before a transcript is applied to a copy of
// main.cpp first, and the transcript is run against that copy, built with
// the configured compiler. What is typed at a prompt is named in the block's
// info string: ```text typed="Elm St" typed="quit".
//
// With SCOPE_LESSON_UPDATE_README=1 in the environment, a transcript that
// differs is rewritten from the real run instead of failing, and a diff that
// no longer applies where it says is moved to where its lines now are.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"

namespace {

using namespace std::chrono_literals;

const std::string kSourceDir = SCOPE_LESSON_SOURCE_DIR;
const std::string kReadme = kSourceDir + "/README.md";

bool updating()
{
    return std::getenv("SCOPE_LESSON_UPDATE_README") != nullptr;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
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

// A fenced block of the README; `first` and `last` are the indexes of its
// body's first line and of the line after it, the closing fence.
struct Block {
    std::string lang;
    std::string info;
    std::size_t first = 0;
    std::size_t last = 0;
};

std::vector<Block> blocks_of(const std::vector<std::string>& lines)
{
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```", 0) != 0)
            continue;
        Block block;
        const std::string info = lines[i].substr(3);
        block.lang = info.substr(0, info.find(' '));
        block.info = info;
        block.first = i + 1;
        std::size_t end = block.first;
        while (end < lines.size() && lines[end] != "```")
            ++end;
        if (end == lines.size())
            throw std::runtime_error("README.md: the block at line " + std::to_string(i + 1) +
                                     " is not closed");
        block.last = end;
        blocks.push_back(block);
        i = end;
    }
    return blocks;
}

std::vector<std::string> body_of(const std::vector<std::string>& lines, const Block& block)
{
    return {lines.begin() + static_cast<long>(block.first),
            lines.begin() + static_cast<long>(block.last)};
}

// Puts `body` in place of the block's, in the README on disk too. The
// README is read afresh for each test, so a later block is found again.
void rewrite(std::vector<std::string>& lines, const Block& block,
             const std::vector<std::string>& body)
{
    lines.erase(lines.begin() + static_cast<long>(block.first),
                lines.begin() + static_cast<long>(block.last));
    lines.insert(lines.begin() + static_cast<long>(block.first), body.begin(), body.end());
    write_file(kReadme, join_lines(lines));
}

bool is_transcript(const Block& block, const std::vector<std::string>& lines)
{
    return block.lang == "text" && block.first < block.last &&
           lines[block.first].rfind("$ ", 0) == 0;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// One transcript of the README, and the diff before it, if any, by their
// place among the README's blocks.
struct Case {
    std::string name;
    std::size_t transcript = 0;
    std::size_t diff = 0;
    bool has_diff = false;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<Case> cases()
{
    const auto lines = split_lines(read_file(kReadme));
    const auto blocks = blocks_of(lines);
    std::vector<Case> found;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (!is_transcript(blocks[b], lines))
            continue;
        Case c;
        c.transcript = b;
        c.has_diff = b > 0 && blocks[b - 1].lang == "diff";
        c.diff = c.has_diff ? b - 1 : 0;
        // Named by the program its first command runs, and where it stands.
        std::string program = lines[blocks[b].first].substr(2);
        program = program.substr(0, program.find(' '));
        program = program.substr(program.rfind('/') + 1);
        std::string name = (c.has_diff ? "Variation_" : "Transcript_") + program + "_line" +
                           std::to_string(blocks[b].first);
        name = replace_all(name, "++", "pp");
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return std::isalnum(ch) == 0; }, '_');
        c.name = name;
        found.push_back(c);
    }
    return found;
}

// A unified diff of one file, applied strictly: each hunk's lines must stand
// in the file exactly where its header says.
struct Hunk {
    std::size_t old_start = 0;
    std::vector<std::string> lines; // each with its ' ', '-' or '+'
};

std::vector<Hunk> parse_diff(const std::vector<std::string>& diff)
{
    const std::regex header(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@.*$)");
    std::vector<Hunk> hunks;
    std::size_t i = 0;
    if (diff.size() < 2 || diff[0] != "--- a/main.cpp" || diff[1] != "+++ b/main.cpp")
        throw std::runtime_error("a diff must start with --- a/main.cpp and +++ b/main.cpp");
    for (i = 2; i < diff.size();) {
        std::smatch m;
        if (!std::regex_match(diff[i], m, header))
            throw std::runtime_error("not a hunk header: " + diff[i]);
        Hunk hunk;
        hunk.old_start = std::stoul(m[1]);
        // A count of one may be left out, as diff -u does.
        const std::size_t old_count = m[2].matched ? std::stoul(m[2]) : 1;
        const std::size_t new_count = m[4].matched ? std::stoul(m[4]) : 1;
        std::size_t olds = 0;
        std::size_t news = 0;
        for (++i; i < diff.size() && diff[i].rfind("@@", 0) != 0; ++i) {
            const char kind = diff[i].empty() ? ' ' : diff[i][0];
            if (kind != ' ' && kind != '-' && kind != '+')
                throw std::runtime_error("not a line of a hunk: " + diff[i]);
            olds += kind != '+' ? 1 : 0;
            news += kind != '-' ? 1 : 0;
            hunk.lines.push_back(diff[i].empty() ? " " : diff[i]);
        }
        if (olds != old_count || news != new_count)
            throw std::runtime_error("the counts in " + m.str(0) + " do not match its lines");
        hunks.push_back(hunk);
    }
    return hunks;
}

std::vector<std::string> old_side(const Hunk& hunk)
{
    std::vector<std::string> old;
    for (const auto& line : hunk.lines) {
        if (line[0] != '+')
            old.push_back(line.substr(1));
    }
    return old;
}

bool stands_at(const std::vector<std::string>& source, const std::vector<std::string>& old,
               std::size_t start)
{
    return start >= 1 && start - 1 + old.size() <= source.size() &&
           std::equal(old.begin(), old.end(), source.begin() + static_cast<long>(start - 1));
}

// The patched source. With `move` set, a hunk that no longer stands where
// its header says is moved to the one place where its lines now are.
std::vector<std::string> apply(const std::vector<std::string>& source, std::vector<Hunk>& hunks,
                               bool move)
{
    std::vector<std::string> result;
    std::size_t next = 1; // the first source line not yet copied
    for (auto& hunk : hunks) {
        const auto old = old_side(hunk);
        if (!stands_at(source, old, hunk.old_start) && move) {
            std::vector<std::size_t> places;
            for (std::size_t start = next; start + old.size() <= source.size() + 1; ++start) {
                if (stands_at(source, old, start))
                    places.push_back(start);
            }
            if (places.size() == 1)
                hunk.old_start = places[0];
        }
        if (hunk.old_start < next || !stands_at(source, old, hunk.old_start))
            throw std::runtime_error("the hunk at line " + std::to_string(hunk.old_start) +
                                     " does not match main.cpp there");
        result.insert(result.end(), source.begin() + static_cast<long>(next - 1),
                      source.begin() + static_cast<long>(hunk.old_start - 1));
        for (const auto& line : hunk.lines) {
            if (line[0] != '-')
                result.push_back(line.substr(1));
        }
        next = hunk.old_start + old.size();
    }
    result.insert(result.end(), source.begin() + static_cast<long>(next - 1), source.end());
    return result;
}

std::vector<std::string> diff_text(const std::vector<Hunk>& hunks)
{
    std::vector<std::string> text{"--- a/main.cpp", "+++ b/main.cpp"};
    long shift = 0;
    for (const auto& hunk : hunks) {
        std::size_t olds = 0;
        std::size_t news = 0;
        for (const auto& line : hunk.lines) {
            olds += line[0] != '+' ? 1 : 0;
            news += line[0] != '-' ? 1 : 0;
        }
        auto range = [](long start, std::size_t count) {
            return std::to_string(start) + (count == 1 ? "" : "," + std::to_string(count));
        };
        text.push_back("@@ -" + range(static_cast<long>(hunk.old_start), olds) + " +" +
                       range(static_cast<long>(hunk.old_start) + shift, news) + " @@");
        text.insert(text.end(), hunk.lines.begin(), hunk.lines.end());
        shift += static_cast<long>(news) - static_cast<long>(olds);
    }
    return text;
}

// What varies from run to run and from build to build, and so is not
// compared: process ids, addresses, and offsets into functions.
std::string comparable(const std::string& text)
{
    static const std::regex pid(R"(\b([Pp]rocess) \d+)");
    static const std::regex address(R"(0x[0-9a-fA-F]+)");
    static const std::regex offset(R"((\w) \+ \d+ at )");
    static const std::regex trailing(R"([ \t]+\n)");
    std::string result = std::regex_replace(text, pid, "$1 N");
    result = std::regex_replace(result, address, "0x...");
    result = std::regex_replace(result, offset, "$1 + N at ");
    return std::regex_replace(result, trailing, "\n");
}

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

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++n;
    return n;
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<Command> commands_of(const std::vector<std::string>& body, const std::string& info)
{
    std::vector<Command> commands;
    for (const auto& line : body) {
        if (line.rfind("$ ", 0) == 0)
            commands.push_back({line.substr(2), {}, {}});
        else
            commands.back().shown.push_back(line);
    }
    // A blank line before the next command only separates the two.
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        if (!commands[i].shown.empty() && commands[i].shown.back().empty())
            commands[i].shown.pop_back();
    }

    const std::regex typed(R"re(typed="([^"]*)")re");
    std::vector<std::string> texts;
    for (auto it = std::sregex_iterator(info.begin(), info.end(), typed);
         it != std::sregex_iterator(); ++it)
        texts.push_back((*it)[1]);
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

struct Ran {
    std::string shown;
    bool timed_out = false;
};

// Runs one command at a terminal of its own in `dir`, typing what it is
// given at its prompts, and returns what the terminal showed.
Ran run_at_terminal(const std::vector<std::string>& argv, const Command& command,
                    const std::string& dir, const std::string& home)
{
    child::Terminal terminal(
        argv, {"TERM=dumb", "LC_ALL=C.UTF-8", "HOME=" + home, "ASAN_OPTIONS=detect_leaks=0"},
        child::kTerminal, dir);
    const int screen = terminal.master.get();
    const auto deadline = std::chrono::steady_clock::now() + child::patience(60s);
    static const std::regex line_end("\r+\n");
    Ran ran;
    std::string raw;
    std::size_t next = 0;
    ssize_t n = 0;
    for (;;) {
        const bool quiet_typing = next < command.typed.size() && command.typed[next].prompt.empty();
        const auto until =
            quiet_typing ? std::min(deadline, std::chrono::steady_clock::now() + 1s) : deadline;
        n = child::read_some(screen, raw, until);
        if (n == 0 || (n < 0 && !quiet_typing) || std::chrono::steady_clock::now() >= deadline)
            break;
        // A terminal shows a line feed as a carriage return and a line feed,
        // and a debugger passing on its program's terminal adds another.
        ran.shown = std::regex_replace(raw, line_end, "\n");
        if (next < command.typed.size()) {
            const auto& t = command.typed[next];
            const std::string& s = ran.shown;
            const bool at_prompt =
                !t.prompt.empty() && count_of(s, t.prompt) >= t.nth && ends_with(s, t.prompt);
            if (at_prompt || (n < 0 && quiet_typing)) {
                child::write_all(screen, t.text + "\n");
                ++next;
            }
        }
    }
    ran.timed_out = n != 0;
    if (!ran.timed_out)
        terminal.child.wait(child::patience(10s));
    return ran;
}

std::vector<std::string> words_of(const std::string& line)
{
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The README and the real run side by side, lined up where they agree.
std::string side_by_side(const std::vector<std::string>& readme,
                         const std::vector<std::string>& real)
{
    const std::size_t n = readme.size();
    const std::size_t m = real.size();
    std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            common[i][j] = readme[i] == real[j] ? common[i + 1][j + 1] + 1
                                                : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::size_t width = 6;
    for (const auto& line : readme)
        width = std::max(width, std::min<std::size_t>(line.size(), 72));
    auto row = [&](const std::string& left, const char* mark, const std::string& right) {
        std::string l = left.size() > width ? left.substr(0, width - 3) + "..." : left;
        return l + std::string(width - l.size(), ' ') + mark + right + "\n";
    };
    std::string out = row("README", " | ", "real run");
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && readme[i] == real[j]) {
            out += row(readme[i++], " | ", real[j++]);
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            out += row("", " > ", real[j++]);
        } else {
            out += row(readme[i++], " < ", "");
        }
    }
    return out;
}

// Why a transcript's program is not run in this build, if it is not.
std::string reason_not_to_run(const std::string& program)
{
    // The debugger walkthroughs are written down from the debug build of the
    // compiler and library each debugger goes with.
#ifdef _LIBCPP_VERSION
    const bool libcxx = true;
#else
    const bool libcxx = false;
#endif
    const std::string compiler = SCOPE_LESSON_CXX_COMPILER_ID;
    if (program == "gdb" && (compiler != "GNU" || libcxx))
        return "the gdb walkthrough is shown as built with g++ and libstdc++";
    if (program == "lldb" && !libcxx)
        return "the lldb walkthrough is shown as built with clang++ and libc++";
    if (program.find('/') == std::string::npos &&
        child::run({{"sh", "-c", "command -v \"$0\"", program}}).exit != child::exited(0))
        return program + " is not installed";
    return "";
}

class Readme : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        std::string dir = testing::TempDir() + "scope-lesson-readme-XXXXXX";
        if (mkdtemp(dir.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        scratch_ = dir;
    }
    void TearDown() override
    {
        const child::Result removed = child::run({{"rm", "-rf", scratch_}});
        EXPECT_EQ(removed.exit, child::exited(0)) << removed.err;
    }

    // Writes main.cpp as the diff changes it into the scratch directory, and
    // builds it there as the configured compiler would. When updating, a
    // diff whose lines have moved in main.cpp is rewritten to say so.
    void change_the_lesson(std::vector<std::string>& lines, const Block& diff, bool build)
    {
        auto hunks = parse_diff(body_of(lines, diff));
        const auto patched =
            apply(split_lines(read_file(kSourceDir + "/main.cpp")), hunks, updating());
        if (updating() && diff_text(hunks) != body_of(lines, diff))
            rewrite(lines, diff, diff_text(hunks));
        write_file(scratch_ + "/main.cpp", join_lines(patched));
        if (!build)
            return;
        std::vector<std::string> compile{CXX_COMPILER_PATH};
        for (const auto& flag : words_of(SCOPE_LESSON_CXX_FLAGS " " SCOPE_LESSON_LINKER_FLAGS))
            compile.push_back(flag);
        compile.insert(compile.end(), {"-std=c++17", "main.cpp", "-o", scratch_ + "/scope-lesson"});
        const child::Result built =
            child::run({compile, {}, child::kClosed, child::kClosed, child::kClosed, scratch_});
        ASSERT_EQ(built.exit, child::exited(0)) << "the changed main.cpp did not build:\n"
                                                << built.err;
    }

    std::string scratch_;
};

TEST_P(Readme, TranscriptIsWhatTheRealProgramsShow)
{
    const Case& c = GetParam();
    auto lines = split_lines(read_file(kReadme));
    const auto blocks = blocks_of(lines);
    const Block& block = blocks.at(c.transcript);
    const auto body = body_of(lines, block);
    const auto commands = commands_of(body, block.info);

    // Where the commands run, and the lesson they run: as built, or as the
    // diff before the transcript changes it.
    std::string dir = kSourceDir;
    std::string lesson = SCOPE_LESSON_PATH;
    if (c.has_diff) {
        const bool runs_the_lesson =
            std::any_of(commands.begin(), commands.end(), [](const Command& command) {
                return words_of(command.line).front() == "build/scope-lesson";
            });
        dir = scratch_;
        lesson = scratch_ + "/scope-lesson";
        change_the_lesson(lines, blocks.at(c.diff), runs_the_lesson);
        if (HasFatalFailure())
            return;
    }

    std::vector<std::string> real;
    bool timed_out = false;
    for (const auto& command : commands) {
        auto argv = words_of(command.line);
        const std::string reason = reason_not_to_run(argv.front());
        if (!reason.empty())
            GTEST_SKIP() << reason;
        for (auto& word : argv) {
            if (word == "build/scope-lesson")
                word = lesson;
            else if (word == "build/scope-lesson-debug")
                word = SCOPE_LESSON_DEBUG_PATH;
        }

        const Ran ran = run_at_terminal(argv, command, dir, scratch_);
        timed_out = timed_out || ran.timed_out;
        // Paths as the README gives them, relative to the repository.
        std::string shown = replace_all(ran.shown, lesson, "build/scope-lesson");
        shown = replace_all(shown, SCOPE_LESSON_BUILD_DIR, "build");
        for (const std::string& top : {dir, kSourceDir}) {
            const std::string prefix = top + '/';
            shown = replace_all(shown, prefix, "");
        }
        if (!real.empty())
            real.emplace_back();
        real.push_back("$ " + command.line);
        for (const auto& line : split_lines(shown))
            real.push_back(line);
    }

    const auto readme_lines = split_lines(comparable(join_lines(body)));
    const auto real_lines = split_lines(comparable(join_lines(real)));
    if (readme_lines == real_lines)
        return;
    if (updating() && !timed_out) {
        rewrite(lines, block, real);
        return;
    }
    ADD_FAILURE() << "README.md, the transcript at line " << block.first + 1
                  << (timed_out ? " (the run timed out, and was killed)" : "")
                  << ", against a real run:\n"
                  << side_by_side(readme_lines, real_lines);
}

INSTANTIATE_TEST_SUITE_P(README, Readme, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
