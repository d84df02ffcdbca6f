// Reads a number and a word from a line held in a string, as far as each
// read goes, then reads numbers typed in until one fails or the input
// ends, showing each stream's state as it changes.
#include <iostream>
#include <sstream>
#include <string>

int main()
{
    std::istringstream line("42 elm");
    int number = 0;
    line >> number;
    std::string word;
    line >> word;
    int more = 0;
    line >> more;
    std::cout << "number: " << number << "\nword: " << word << "\n";
    std::cout << "line: " << line.fail() << line.eof() << "\n";
    int typed = 0;
    int total = 0;
    while (std::cin >> typed) {
        total += typed;
    }
    std::cout << "total: " << total << "\ncin: " << std::cin.fail() << std::cin.eof() << "\n";
    return 0;
}
