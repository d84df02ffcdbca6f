// The compiler's view of the lesson: asked to warn about shadowing, it must
// find exactly one case, the inner street hiding the outer one. If either
// street is renamed, or another variable starts hiding one, the lesson has
// changed.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "child.h"

namespace {

const std::string kSource = std::string(scope_lesson::kSourceDir) + "/main.cpp";

struct Diagnostic {
    std::size_t line;
    std::size_t column;
    std::string kind; // "warning", "note", ...
    std::string text;
};

// The diagnostics of lines "FILE:LINE:COLUMN: KIND: TEXT" about the lesson.
std::vector<Diagnostic> diagnostics_on_the_lesson(const std::string& compiler_output)
{
    std::vector<Diagnostic> found;
    std::istringstream lines(compiler_output);
    const std::string prefix = kSource + ":";
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::istringstream rest(line.substr(prefix.size()));
        Diagnostic d{};
        char colon = 0;
        char after_column = 0;
        if (rest >> d.line >> colon >> d.column >> after_column >> d.kind && colon == ':' &&
            after_column == ':' && d.kind.back() == ':') {
            d.kind.pop_back();
            std::getline(rest >> std::ws, d.text);
            found.push_back(d);
        }
    }
    return found;
}

std::vector<std::string> source_lines()
{
    std::ifstream file(kSource);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The text of the lesson at a diagnostic's line and column (both from 1).
std::string source_at(const std::vector<std::string>& lines, const Diagnostic& d)
{
    if (d.line == 0 || d.line > lines.size() || d.column == 0 ||
        d.column > lines[d.line - 1].size())
        return "";
    return lines[d.line - 1].substr(d.column - 1);
}

TEST(CompilerView, WshadowFindsOnlyTheInnerStreetHidingTheOuterOne)
{
    const child::Result result =
        child::run({{scope_lesson::kCxxCompiler, "-std=c++17", "-fsyntax-only", "-Wshadow",
                     "-fdiagnostics-color=never", kSource},
                    {"LC_ALL=C"}});
    ASSERT_EQ(result.exit, child::exited(0)) << result.err;

    const auto diagnostics = diagnostics_on_the_lesson(result.err);
    ASSERT_EQ(diagnostics.size(), 2U) << "expected one warning and its note:\n" << result.err;
    const Diagnostic& warning = diagnostics[0];
    const Diagnostic& note = diagnostics[1];
    EXPECT_EQ(warning.kind, "warning");
    EXPECT_NE(warning.text.find("[-Wshadow"), std::string::npos) << warning.text;
    EXPECT_EQ(note.kind, "note");

    // The warning is on the declaration of the inner street; its note points
    // back at the outer one, declared earlier.
    const auto lines = source_lines();
    EXPECT_EQ(source_at(lines, warning).substr(0, 6), "street");
    EXPECT_EQ(source_at(lines, note).substr(0, 6), "street");
    EXPECT_LT(note.line, warning.line);
}

} // namespace
