/*
 * Turns a page's text into its lines, the blocks fenced on them and the problems met. parse walks
 * the lines once: outside a block a line may change the current heading, and an opening fence
 * makes it run on to the closing one, read the info string and judge the body. A block with a
 * problem is reported and left out, so what the helpers had filled in before an error goes no
 * further. Blocks hold indexes, not text, so body_of needs the page they came from.
 */
#include "markdown.h"

#include <algorithm>
#include <sstream>

#include "child.h"

namespace markdown {

namespace {

using child::starts_with;

// The fence a line opens or closes: its indent, character and length, or a
// length of 0 if it is no fence.
struct FenceLine {
    std::size_t indent = 0;
    char mark = 0;
    std::size_t length = 0;
    // What follows the marks, untrimmed: an info string after an opening fence, at most blanks
    // after a closing one.
    std::string rest;
};

// Serves both ends of a block; parse decides which one a line is. "  ~~~~text" gives indent 2,
// mark ~, length 4 and rest "text".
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

// The text of an ATX heading, which may be empty, or false if the line is
// none: up to three spaces, one to six #, then a blank or the line's end.
bool heading_of(const std::string& line, std::string& heading)
{
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || start > 3 || line[start] != '#')
        return false;
    const std::size_t hashes = line.find_first_not_of('#', start);
    const std::size_t count = (hashes == std::string::npos ? line.size() : hashes) - start;
    if (count > 6 || (hashes != std::string::npos && line[hashes] != ' ' && line[hashes] != '\t'))
        return false;
    // Searching from the line's end finds nothing, so a line of # alone gives an empty heading.
    const std::size_t text =
        line.find_first_not_of(" \t", hashes == std::string::npos ? line.size() : hashes);
    heading = text == std::string::npos ? "" : trim_right(line.substr(text));
    // A closing run of # is not part of the heading.
    const std::size_t closing = heading.find_last_not_of('#');
    // In "Try it ##" the last character that is no # is the blank at 6, which leaves "Try it".
    // "C#" keeps its #, as no blank stands before it.
    if (closing == std::string::npos)
        heading.clear();
    else if (closing + 1 < heading.size() && (heading[closing] == ' ' || heading[closing] == '\t'))
        heading = trim_right(heading.substr(0, closing));
    return true;
}

// Reads the info string's attributes into the block; returns what is wrong
// with them, if anything.
std::string read_attributes(const std::string& info, Block& block)
{
    // The first word is the language, so attributes start after the first blank; an info string of
    // one word has none.
    std::size_t at = info.find_first_of(" \t");
    while (at != std::string::npos &&
           (at = info.find_first_not_of(" \t", at)) != std::string::npos) {
        const std::size_t equals = info.find('=', at);
        if (equals == std::string::npos)
            return "the info string's \"" + info.substr(at) + "\" is not NAME=VALUE";
        const std::string name = info.substr(at, equals - at);
        std::string value;
        // Quotes let a value hold blanks. In text typed="Elm St" status=1 the first = is at 10 and
        // the closing quote at 18, so the value is the 18 - 10 - 2 = 6 characters from 12, and the
        // search goes on at 19.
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
            // A known name with a value it cannot take ends here too, such as an empty status or
            // another shown-with.
            return "the info string's " +
                   std::string(name).append("=").append(value).append(" means nothing here");
        }
    }
    return "";
}

// What is wrong with a transcript's command lines, if anything; the
// programs they start go into the block.
std::string read_commands(const std::vector<std::string>& body, Block& block)
{
    for (const auto& line : body) {
        if (!starts_with(line, "$ "))
            continue;
        const auto programs = programs_of(line.substr(2));
        // Settings alone, as in "$ FOO=1", start no program and so count as no command.
        if (programs.empty())
            return "a \"$ \" line with no command";
        block.programs.insert(block.programs.end(), programs.begin(), programs.end());
    }
    return "";
}

} // namespace

// A last line without a line feed still counts, and a line feed at the end of the text adds no
// empty line.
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

std::string trim_right(std::string text)
{
    // In a text of blanks alone the search gives npos, and npos + 1 wraps to 0, so everything is
    // erased.
    text.erase(text.find_last_not_of(" \t") + 1);
    return text;
}

std::vector<std::string> programs_of(const std::string& command)
{
    std::vector<std::string> programs;
    std::string word;
    bool first = true; // the next word starts a command
    char quote = 0;
    auto end_word = [&] {
        // A setting such as FOO=1 is dropped but leaves first set, so FOO=1 echo starts echo. An
        // empty word, as between the two characters of &&, changes nothing.
        if (!word.empty() && first && word.find('=') == std::string::npos) {
            programs.push_back(word);
            first = false;
        }
        word.clear();
    };
    for (const char c : command) {
        // Inside quotes, blanks and operators belong to the word. Only the same quote character
        // ends them, and the quotes themselves are dropped.
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ' ' || c == '\t') {
            end_word();
        } else if (c == '|' || c == '&' || c == ';' || c == '(' || c == ')') {
            end_word();
            first = true;
        } else {
            word += c;
        }
    }
    end_word();
    return programs;
}

Page parse(const std::string& name, const std::string& text)
{
    Page page;
    page.name = name;
    page.lines = split_lines(text);
    const auto& lines = page.lines;
    std::string heading;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const FenceLine open = fence_of(lines[i]);
        const std::string where = name + ":" + std::to_string(i + 1);
        if (open.length == 0) {
            // The result can be ignored: a line that is no heading leaves the last one standing
            // for the blocks below it.
            heading_of(lines[i], heading);
            // Deeper, as in a list item, a fence would be left unchecked.
            const std::size_t indent = lines[i].find_first_not_of(' ');
            // The line is tried again without its indentation, so the opening and the closing line
            // of a deep block are each reported.
            if (indent != std::string::npos && indent > 3 &&
                fence_of(lines[i].substr(indent)).length > 0)
                page.problems.push_back(where +
                                        ": a fence indented by more than three spaces, which "
                                        "this check does not follow; take it out of its list");
            continue;
        }
        Block block;
        block.line = i + 1;
        block.indent = open.indent;
        block.heading = heading;
        // When rest is empty or blank the search gives npos; the min keeps substr in range and
        // info comes out empty.
        const std::string info = trim_right(
            open.rest.substr(std::min(open.rest.find_first_not_of(" \t"), open.rest.size())));
        block.lang = info.substr(0, info.find_first_of(" \t"));
        block.first = i + 1;
        std::size_t end = block.first;
        for (; end < lines.size(); ++end) {
            const FenceLine close = fence_of(lines[end]);
            // open.length is at least 3, so a line that is no fence, with its length of 0, cannot
            // pass.
            if (close.length >= open.length && close.mark == open.mark &&
                trim_right(close.rest).empty())
                break;
        }
        block.last = end;
        // Resumes after the closing fence, so a # line in the body is not taken for a heading.
        i = end;
        if (end == lines.size()) {
            page.problems.push_back(where + ": the block opened here is never closed");
            break;
        }

        std::string problem = read_attributes(info, block);
        const auto body = body_of(page, block);
        const bool dollar = !body.empty() && starts_with(body.front(), "$ ");
        const bool attributes = !block.typed.empty() || block.status != 0 || block.shown_with_gxx;
        // The first line decides before the language does: a block marked diff whose body starts
        // with "$ " is a transcript.
        if (dollar) {
            block.kind = Kind::transcript;
            if (problem.empty())
                problem = read_commands(body, block);
        } else if (block.lang == "diff") {
            block.kind = Kind::diff;
        } else if (block.lang == "sh" || block.lang == "text") {
            block.kind = Kind::shown;
        } else {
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
        // Takes off spaces only, and no more than the fence had: under a fence indented by 2, a
        // line indented by 1 loses 1 and one indented by 4 loses 2. For an empty line the search
        // gives npos, and the second min keeps substr within the line.
        const std::size_t strip = std::min(block.indent, line.find_first_not_of(' '));
        body.push_back(line.substr(std::min(strip, line.size())));
    }
    return body;
}

} // namespace markdown
