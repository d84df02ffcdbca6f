// Reads names and marks until the input ends, into variables declared
// before the loop, one of them with no value given and no code of its own,
// just before the loop.
#include <iostream>
#include <string>

int main()
{
    int total = 0;
    std::string name;
    int mark;
    while (std::cin >> name >> mark) {
        total += mark;
    }
    std::cout << "Total " << total << '\n';
    return 0;
}
