// Writes its environment, a variable to a line, in alphabetical order.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

int main()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
        std::cout << entry << '\n';
    }
    return 0;
}
