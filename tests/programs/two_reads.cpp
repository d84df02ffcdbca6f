// Four reads of one word each, from two lines typed, and a fifth past
// the end of what was typed.
#include <iostream>
#include <string>

int main()
{
    std::string first;
    std::string second;
    std::string third;
    std::string fourth;
    std::string fifth = "none";
    std::cout << "Street: ";
    std::cin >> first;
    std::cout << "Another: ";
    std::cin >> second;
    std::cout << "And another: ";
    std::cin >> third;
    std::cin >> fourth;
    std::cin >> fifth;
    std::cout << first << second << third << fourth << fifth << '\n';
    return 0;
}
