// Reads the street from /dev/stdin as if it were a file.
#include <fstream>
#include <iostream>
#include <string>

int main()
{
    std::ifstream input("/dev/stdin");
    if (!input) {
        std::cerr << "cannot open /dev/stdin\n";
        return 1;
    }
    std::cout << "Street: " << std::flush;
    std::string street;
    std::getline(input, street);
    std::cout << "You typed " << street << '\n';
    return 0;
}
