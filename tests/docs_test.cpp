// The Markdown pages' code blocks, checked against the real programs.
//
// Blocks are fenced as CommonMark has it: a line of three or more backticks
// or tildes, indented by up to three spaces, opens a block, and the next
// line of the same character, at least as long and with nothing after it
// but blanks, closes it. Every block is one of these, and any other fails
// the page's test, so that no block goes untested by mistake:
//
// - A transcript, whatever its fence says: its first line starts with "$ ".
//   Each "$ " line is a command, run by sh at a terminal of its own from the
//   top of the repository, and the lines after it are what the terminal
//   shows. In those lines "[..]" stands for any text, for what differs from
//   run to run. The info string may say what is typed at the prompts, in
//   order (typed="Elm St"), the exit status every command must end with
//   (status=1; 0 if not given), and that the transcript is as a build with
//   g++ and libstdc++ shows it (shown-with=g++), when it depends on that.
// - A diff of main.cpp (```diff), which must be what `diff -u` makes and
//   must apply exactly, with no offset or fuzz, with `git apply` and with
//   `patch -p1`. A transcript right after it is run against main.cpp as the
//   diff changes it, built as the lesson is.
// - A block shown as it is: ```sh for commands to copy, and ```text for
//   anything else.
//
// With SCOPE_LESSON_UPDATE_DOCS=1 in the environment, a transcript or a
// diff that differs is rewritten from the real run instead of failing.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "child.h"

namespace {

using namespace std::chrono_literals;

const std::string kSourceDir = scope_lesson::kSourceDir;

bool updating()
{
    const char* setting = std::getenv("SCOPE_LESSON_UPDATE_DOCS");
    return setting != nullptr && std::string(setting) == "1";
}

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string trim_right(std::string text)
{
    text.erase(text.find_last_not_of(" \t") + 1);
    return text;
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

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++n;
    return n;
}

// --- The blocks of a page ---------------------------------------------------

enum class Kind { transcript, diff, shown };

struct Block {
    Kind kind = Kind::shown;
    std::size_t line = 0; // of the opening fence, from 1
    std::string lang;
    std::vector<std::string> typed;
    int status = 0;
    bool shown_with_gxx = false;
    std::size_t indent = 0;
    std::size_t first = 0; // the body's first line, as an index
    std::size_t last = 0;  // the index of the line after the body
    std::string heading;   // the heading the block stands under
};

struct Page {
    std::string name; // relative to the top of the repository
    std::vector<std::string> lines;
    std::vector<Block> blocks;
    std::vector<std::string> problems;
};

// The fence a line opens or closes: its indent, character and length, or a
// length of 0 if it is no fence.
struct FenceLine {
    std::size_t indent = 0;
    char mark = 0;
    std::size_t length = 0;
    std::string rest;
};

FenceLine fence_of(const std::string& line)
{
    FenceLine f;
    f.indent = line.find_first_not_of(' ');
    if (f.indent == std::string::npos || f.indent > 3)
        return {};
    f.mark = line[f.indent];
    if (f.mark != '`' && f.mark != '~')
        return {};
    const std::size_t end = line.find_first_not_of(f.mark, f.indent);
    f.length = (end == std::string::npos ? line.size() : end) - f.indent;
    if (f.length < 3)
        return {};
    f.rest = end == std::string::npos ? "" : line.substr(end);
    // A backtick fence's info string cannot hold a backtick.
    if (f.mark == '`' && f.rest.find('`') != std::string::npos)
        return {};
    return f;
}

// Reads the info string's attributes into the block; returns what is wrong
// with them, if anything.
std::string read_attributes(const std::string& info, Block& block)
{
    std::size_t at = info.find_first_of(" \t");
    while (at != std::string::npos &&
           (at = info.find_first_not_of(" \t", at)) != std::string::npos) {
        const std::size_t equals = info.find('=', at);
        if (equals == std::string::npos)
            return "the info string's \"" + info.substr(at) + "\" is not NAME=VALUE";
        const std::string name = info.substr(at, equals - at);
        std::string value;
        if (equals + 1 < info.size() && info[equals + 1] == '"') {
            const std::size_t close = info.find('"', equals + 2);
            if (close == std::string::npos)
                return "the info string has an unclosed quote";
            value = info.substr(equals + 2, close - equals - 2);
            at = close + 1;
        } else {
            at = info.find_first_of(" \t", equals);
            value = info.substr(equals + 1,
                                at == std::string::npos ? std::string::npos : at - equals - 1);
        }
        if (name == "typed") {
            block.typed.push_back(value);
        } else if (name == "status" && !value.empty() &&
                   value.find_first_not_of("0123456789") == std::string::npos) {
            block.status = std::stoi(value);
        } else if (name == "shown-with" && value == "g++") {
            block.shown_with_gxx = true;
        } else {
            return "the info string's " +
                   std::string(name).append("=").append(value).append(" means nothing here");
        }
    }
    return "";
}

Page read_page(const std::string& name)
{
    Page page;
    page.name = name;
    page.lines = split_lines(read_file(kSourceDir + "/" + name));
    const auto& lines = page.lines;
    std::string heading;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const FenceLine open = fence_of(lines[i]);
        if (open.length == 0) {
            if (starts_with(lines[i], "#"))
                heading = lines[i].substr(lines[i].find_first_not_of('#'));
            // Deeper, as in a list item, a fence would be left unchecked.
            const std::size_t indent = lines[i].find_first_not_of(' ');
            if (indent != std::string::npos && indent > 3 &&
                fence_of(lines[i].substr(indent)).length > 0)
                page.problems.push_back(name + ":" + std::to_string(i + 1) +
                                        ": a fence indented by more than three spaces, which "
                                        "this check does not follow; take it out of its list");
            continue;
        }
        Block block;
        block.line = i + 1;
        block.indent = open.indent;
        block.heading = heading;
        const std::string info = trim_right(
            open.rest.substr(std::min(open.rest.find_first_not_of(" \t"), open.rest.size())));
        block.lang = info.substr(0, info.find_first_of(" \t"));
        block.first = i + 1;
        std::size_t end = block.first;
        for (; end < lines.size(); ++end) {
            const FenceLine close = fence_of(lines[end]);
            if (close.length >= open.length && close.mark == open.mark &&
                trim_right(close.rest).empty())
                break;
        }
        block.last = end;
        i = end;
        const std::string where = name + ":" + std::to_string(block.line);
        if (end == lines.size()) {
            page.problems.push_back(where + ": the block opened here is never closed");
            break;
        }

        const std::string problem = read_attributes(info, block);
        const bool dollar =
            block.first < block.last &&
            starts_with(
                lines[block.first].substr(std::min(block.indent, lines[block.first].size())), "$ ");
        const bool attributes = !block.typed.empty() || block.status != 0 || block.shown_with_gxx;
        if (dollar)
            block.kind = Kind::transcript;
        else if (block.lang == "diff")
            block.kind = Kind::diff;
        else if (block.lang == "sh" || block.lang == "text")
            block.kind = Kind::shown;
        else {
            page.problems.push_back(where + ": a block that is neither a transcript (a first line "
                                            "starting with \"$ \"), a diff, nor ```sh or ```text");
            continue;
        }
        if (!problem.empty())
            page.problems.push_back(std::string(where).append(": ").append(problem));
        else if (attributes && block.kind != Kind::transcript)
            page.problems.push_back(where + ": only a transcript takes attributes");
        else
            page.blocks.push_back(block);
    }
    return page;
}

std::vector<std::string> body_of(const Page& page, const Block& block)
{
    std::vector<std::string> body;
    for (std::size_t i = block.first; i < block.last; ++i) {
        const std::string& line = page.lines[i];
        const std::size_t strip = std::min(block.indent, line.find_first_not_of(' '));
        body.push_back(line.substr(std::min(strip, line.size())));
    }
    return body;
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

// A name for a test from any text: its words, capitalised and joined.
std::string identifier(const std::string& text)
{
    std::string name;
    bool new_word = true;
    for (const char c : replace_all(text, "++", "pp")) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            new_word = true;
            continue;
        }
        name += new_word ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        new_word = false;
    }
    return name;
}

std::vector<std::string> words_of(const std::string& line)
{
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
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

// Why a transcript cannot be run in this build, if it cannot.
std::string not_run(const Page& page, const Block& block)
{
    if (block.shown_with_gxx &&
        (std::string(scope_lesson::kCxxCompilerId) != "GNU" || scope_lesson::kLibcxx))
        return "it is shown as a build with g++ and libstdc++ shows it";
    for (const auto& line : body_of(page, block)) {
        if (!starts_with(line, "$ "))
            continue;
        const std::string program = words_of(line.substr(2)).at(0);
        if (program == "gdb" && *scope_lesson::kGdbNotRun != '\0')
            return scope_lesson::kGdbNotRun;
        if (program == "lldb" && *scope_lesson::kLldbNotRun != '\0')
            return scope_lesson::kLldbNotRun;
        if (program.find('/') == std::string::npos && !installed(program))
            return program + " is not installed";
    }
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
            const std::string prefix = identifier(stem);
            found.pages.push_back({prefix, name});
            std::vector<std::string> taken;
            for (std::size_t b = 0; b < page.blocks.size(); ++b) {
                const Block& block = page.blocks[b];
                if (block.kind == Kind::shown)
                    continue;
                // Diffs and transcripts are counted apart, so that a
                // variation's diff and transcript have the same number.
                std::string base = prefix + "_" + identifier(block.heading);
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
                c.not_run = not_run(page, block);
                if (!c.not_run.empty())
                    c.name += "_not_run_because_" + child::name_part(c.not_run);
                found.transcripts.push_back(c);
            }
        }
        return found;
    }();
    return cases;
}

// --- Transcripts ------------------------------------------------------------

// Whether `text` is what `pattern` shows, where "[..]" stands for any text.
bool matches(const std::string& pattern, const std::string& text)
{
    const std::string any = "[..]";
    std::size_t at = pattern.find(any);
    if (at == std::string::npos)
        return pattern == text;
    if (!starts_with(text, pattern.substr(0, at)))
        return false;
    std::size_t from = at;
    for (;;) {
        const std::size_t start = at + any.size();
        const std::size_t next = pattern.find(any, start);
        const std::string piece =
            pattern.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (next == std::string::npos)
            return text.size() >= from + piece.size() && ends_with(text, piece);
        const std::size_t found = text.find(piece, from);
        if (found == std::string::npos)
            return false;
        from = found + piece.size();
        at = next;
    }
}

// The real lines, with each one that the page's line at the same place
// matches replaced by the page's line, so that a comparison or a rewrite
// keeps the page's "[..]". Lines are paired along their longest common run.
std::vector<std::string> as_written(const std::vector<std::string>& page,
                                    const std::vector<std::string>& real)
{
    const std::size_t n = page.size();
    const std::size_t m = real.size();
    std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            common[i][j] = matches(page[i], real[j]) ? common[i + 1][j + 1] + 1
                                                     : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::vector<std::string> result;
    std::size_t i = 0;
    std::size_t j = 0;
    while (j < m) {
        if (i < n && matches(page[i], real[j])) {
            result.push_back(page[i++]);
            ++j;
        } else if (i < n && common[i + 1][j] >= common[i][j + 1]) {
            ++i;
        } else {
            result.push_back(real[j++]);
        }
    }
    return result;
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
// debugger passing on its program's terminal adds another.
std::string plain_lines(const std::string& shown)
{
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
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

// Runs one command by sh at a terminal of its own in `dir`, typing what it
// is given at its prompts, and returns what the terminal showed.
Ran run_at_terminal(const std::string& line, const Command& command, const std::string& dir,
                    const std::string& home)
{
    child::Terminal terminal(
        {{"sh", "-c", line},
         {"TERM=dumb", "LC_ALL=C.UTF-8", "HOME=" + home, "ASAN_OPTIONS=detect_leaks=0"},
         dir},
        child::kTerminal);
    const int screen = terminal.master.get();
    const auto deadline = std::chrono::steady_clock::now() + child::patience(60s);
    std::string raw;
    std::string shown;
    std::size_t next = 0;
    ssize_t n = 0;
    for (;;) {
        const bool quiet_typing = next < command.typed.size() && command.typed[next].prompt.empty();
        const auto until =
            quiet_typing ? std::min(deadline, std::chrono::steady_clock::now() + 1s) : deadline;
        n = child::read_some(screen, raw, until);
        if (n == 0 || (n < 0 && !quiet_typing) || std::chrono::steady_clock::now() >= deadline)
            break;
        shown = plain_lines(raw);
        if (next < command.typed.size()) {
            const auto& t = command.typed[next];
            const bool at_prompt = !t.prompt.empty() && count_of(shown, t.prompt) >= t.nth &&
                                   ends_with(shown, t.prompt);
            if (at_prompt || (n < 0 && quiet_typing)) {
                child::write_all(screen, t.text + "\n");
                ++next;
            }
        }
    }
    if (n != 0)
        return {shown, child::timed_out(child::patience(60s))};
    return {shown, terminal.child.wait(child::patience(10s))};
}

// `command` with the paths of the lesson as the page gives them, relative
// to the top of the repository, made those of this build.
std::string with_build_paths(const std::string& command, const std::string& lesson)
{
    std::string result;
    for (const auto& word : words_of(command)) {
        if (!result.empty())
            result += ' ';
        if (word == "build/scope-lesson")
            result += lesson;
        else if (word == "build/scope-lesson-debug")
            result += scope_lesson::kLessonDebugPath;
        else
            result += word;
    }
    return result;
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
    void TearDown() override
    {
        const child::Result removed = child::run({{"rm", "-rf", scratch_}});
        EXPECT_EQ(removed.exit, child::exited(0)) << removed.err;
    }

    [[nodiscard]] const Block& block() const { return page_.blocks.at(GetParam().block); }
    [[nodiscard]] std::string where(const Block& b) const
    {
        return page_.name + ":" + std::to_string(b.line);
    }

    // Runs a command in the scratch directory, failing the test if it does
    // not exit with 0.
    child::Result in_scratch(const std::vector<std::string>& argv, const std::string& subdir = "")
    {
        child::Result result =
            child::run({argv, {"HOME=" + scratch_, "LC_ALL=C"}, scratch_ + subdir});
        EXPECT_EQ(result.exit, child::exited(0)) << argv.at(0) << ":\n" << result.out << result.err;
        return result;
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
    const std::string written = join_lines(body_of(page_, diff));
    write_file(scratch_ + "/change.diff", written);
    for (const char* dir : {"/git", "/patch", "/original"}) {
        ASSERT_EQ(mkdir((scratch_ + dir).c_str(), 0700), 0);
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
    void change_the_lesson(const Block& diff, bool build)
    {
        write_file(scratch_ + "/change.diff", join_lines(body_of(page_, diff)));
        write_file(scratch_ + "/main.cpp", read_file(kSourceDir + "/main.cpp"));
        const std::vector<std::string> patch =
            updating() ? std::vector<std::string>{"patch", "-p1", "-i", "change.diff"}
                       : std::vector<std::string>{"patch", "-p1", "-F0", "-i", "change.diff"};
        const child::Result patched = in_scratch(patch);
        ASSERT_EQ(patched.exit, child::exited(0))
            << where(diff) << ": the diff before the transcript does not apply";
        if (!build)
            return;
        std::vector<std::string> compile{scope_lesson::kCxxCompiler};
        for (const auto& flag :
             words_of(std::string(scope_lesson::kCxxFlags) + " " + scope_lesson::kLinkerFlags))
            compile.push_back(flag);
        compile.insert(compile.end(), {"main.cpp", "-o", scratch_ + "/scope-lesson"});
        const child::Result built = in_scratch(compile);
        ASSERT_EQ(built.exit, child::exited(0)) << "the changed main.cpp did not build";
    }
};

TEST_P(Transcripts, IsWhatTheRealProgramsShow)
{
    if (!GetParam().not_run.empty())
        GTEST_SKIP() << GetParam().not_run;
    const Block& transcript = block();
    const auto body = body_of(page_, transcript);
    const auto commands = commands_of(body, transcript.typed);

    // Where the commands run, and the lesson they run: as built, or as the
    // diff before the transcript changes it.
    std::string dir = kSourceDir;
    std::string lesson = scope_lesson::kLessonPath;
    const auto at = static_cast<std::size_t>(&transcript - page_.blocks.data());
    if (at > 0 && page_.blocks[at - 1].kind == Kind::diff) {
        const bool runs_the_lesson =
            std::any_of(commands.begin(), commands.end(), [](const Command& command) {
                const auto words = words_of(command.line);
                return std::find(words.begin(), words.end(), "build/scope-lesson") != words.end();
            });
        dir = scratch_;
        lesson = scratch_ + "/scope-lesson";
        change_the_lesson(page_.blocks[at - 1], runs_the_lesson);
        if (HasFatalFailure())
            return;
    }

    std::vector<std::string> real;
    bool timed_out = false;
    for (const auto& command : commands) {
        const Ran ran =
            run_at_terminal(with_build_paths(command.line, lesson), command, dir, scratch_);
        timed_out = timed_out || ran.exit.how == child::Exit::How::timed_out;
        EXPECT_EQ(ran.exit, child::exited(transcript.status))
            << where(transcript) << ": $ " << command.line;
        // Paths as the page gives them, relative to the repository.
        std::string shown = replace_all(ran.shown, lesson, "build/scope-lesson");
        shown = replace_all(shown, scope_lesson::kBuildDir, "build");
        for (const std::string& top : {dir, kSourceDir})
            shown = replace_all(shown, std::string(top).append("/"), "");
        if (!real.empty())
            real.emplace_back();
        real.push_back("$ " + command.line);
        for (const auto& line : split_lines(shown))
            real.push_back(trim_right(line));
    }

    std::vector<std::string> written;
    written.reserve(body.size());
    for (const auto& line : body)
        written.push_back(trim_right(line));
    const auto compared = as_written(written, real);
    if (compared == written)
        return;
    if (updating() && !timed_out) {
        rewrite(page_, transcript, compared);
        return;
    }
    ADD_FAILURE() << where(transcript) << (timed_out ? ", which timed out and was killed" : "")
                  << ": the transcript differs from a real run:\n"
                  << unified_diff(join_lines(written), where(transcript), join_lines(compared),
                                  "the real run");
}

INSTANTIATE_TEST_SUITE_P(Docs, Transcripts, testing::ValuesIn(all_cases().transcripts), case_name);

} // namespace
