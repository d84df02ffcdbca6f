// The code blocks of a Markdown page, as CommonMark fences them.
//
// A line of three or more backticks or tildes, indented by up to three
// spaces, opens a block, and the next line of the same character, at least
// as long and with nothing after it but blanks, closes it. Every block is
// one of these, and any other is a problem of the page, so that no block
// goes unchecked by mistake:
//
// - A transcript, whatever its fence says: its first line starts with "$ ".
//   Each "$ " line is a command and the lines after it what the terminal
//   shows. The info string may say what is typed at the prompts, in order
//   (typed="Elm St"), the exit status every command must end with
//   (status=1; 0 if not given), and that the transcript is as a build with
//   g++ and libstdc++ shows it (shown-with=g++), when it depends on that.
// - A diff of main.cpp (```diff).
// - A block shown as it is: ```sh for commands to copy, ```text for the rest.
#pragma once

#include <string>
#include <vector>

namespace markdown {

enum class Kind { transcript, diff, shown };

struct Block {
    Kind kind = Kind::shown;
    std::size_t line = 0; // of the opening fence, from 1
    std::string lang;
    std::vector<std::string> typed;
    int status = 0;
    bool shown_with_gxx = false;
    std::size_t indent = 0;
    std::size_t first = 0;             // the body's first line, as an index
    std::size_t last = 0;              // the index of the line after the body
    std::string heading;               // the heading the block stands under
    std::vector<std::string> programs; // what a transcript's commands start
};

struct Page {
    std::string name; // relative to the top of the repository
    std::vector<std::string> lines;
    std::vector<Block> blocks;
    std::vector<std::string> problems; // each naming the page and the line
};

// Reads a page. What it cannot make sense of is a problem of the page,
// never an exception.
Page parse(const std::string& name, const std::string& text);

// A block's lines, without the indentation of its fence.
std::vector<std::string> body_of(const Page& page, const Block& block);

// The programs a shell command line starts: the first word of each command
// in it, past any variable settings, as `cd build && lldb -b` starts cd and
// lldb, and `echo | gdb -q` echo and gdb.
std::vector<std::string> programs_of(const std::string& command);

std::vector<std::string> split_lines(const std::string& text);
std::string join_lines(const std::vector<std::string>& lines);
std::string trim_right(std::string text);

} // namespace markdown
