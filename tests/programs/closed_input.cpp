// Closes its standard input, then asks for a street, which it cannot read.
#include <iostream>
#include <string>
#include <unistd.h>

int main()
{
    close(STDIN_FILENO);
    std::cout << "Street: " << std::flush;
    std::string street;
    if (!std::getline(std::cin, street)) {
        std::cout << "No input" << std::endl;
        return 1;
    }
    std::cout << "You typed " << street << std::endl;
    return 0;
}
