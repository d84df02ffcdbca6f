// A global hidden by a local of the same name, changed by the last line of
// its block, and a digit separator; and a global std::string.
#include <iostream>
#include <string>
int street = 1'000; std::string town = "Oakham";

int main()
{
    std::cout << street << '\n';
    {
        int street = 2;
        if (street > 1'000) {
            std::cout << "never\n";
        }
        std::cout << street << '\n';
        street = street * 7;
    }
    std::cout << street << '\n';
    return 0;
}
