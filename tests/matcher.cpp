/*
 * Compares a line of a run with a pattern, and merges a run's lines with a page's by that
 * comparison. as_written first asks matches about each pair of lines to fill a table, then walks
 * it from the start to pick the lines. Neither keeps state between calls.
 */
#include "matcher.h"

#include <algorithm>

#include "child.h"

namespace matcher {

bool matches(const std::string& pattern, const std::string& text)
{
    const std::string any = "[..]";
    std::size_t at = pattern.find(any);
    if (at == std::string::npos)
        return pattern == text;
    if (!child::starts_with(text, pattern.substr(0, at)))
        return false;
    // The first character not yet used up. Each middle piece takes its earliest place from here,
    // which leaves the most text for those after it.
    std::size_t from = at;
    for (;;) {
        const std::size_t start = at + any.size();
        const std::size_t next = pattern.find(any, start);
        const std::string piece =
            pattern.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (next == std::string::npos)
            return text.size() >= from + piece.size() && child::ends_with(text, piece);
        const std::size_t found = text.find(piece, from);
        if (found == std::string::npos)
            return false;
        from = found + piece.size();
        at = next;
    }
}

std::vector<std::string> as_written(const std::vector<std::string>& page,
                                    const std::vector<std::string>& real)
{
    const std::size_t n = page.size();
    const std::size_t m = real.size();
    // common[i][j] is the most lines that can pair from page[i] and real[j] on. The extra row and
    // column stay 0, for when either side has run out.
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
    // Each real line gives one line of the result; page lines that pair with nothing drop out.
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

} // namespace matcher
