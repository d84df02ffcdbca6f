// A transcript's lines against a real run's: "[..]" in a transcript's line
// stands for any text within that line, for what differs from run to run.
#pragma once

#include <string>
#include <vector>

namespace matcher {

// Whether `text` is what `pattern` shows.
bool matches(const std::string& pattern, const std::string& text);

// The real lines, with each one that the page's line at the same place
// matches replaced by the page's line, so that a comparison or a rewrite
// keeps the page's "[..]". Lines are paired along their longest common run.
std::vector<std::string> as_written(const std::vector<std::string>& page,
                                    const std::vector<std::string>& real);

} // namespace matcher
