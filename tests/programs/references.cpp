// A range-for whose reference is another element at each pass, over
// words read until the input ends.
#include <iostream>
#include <string>
#include <vector>

int main()
{
    std::vector<std::string> names;
    std::string word;
    while (std::cin >> word)
        names.push_back(word + "!");
    std::size_t letters = 0;
    for (const std::string& name : names) {
        letters += name.size();
    }
    std::cout << letters << '\n';
    return 0;
}
