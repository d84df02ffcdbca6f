// Gives the user ten seconds to type a street before it reads one.
#include <iostream>
#include <poll.h>
#include <string>

int main()
{
    std::cout << "Type a street within ten seconds: " << std::flush;
    pollfd keyboard = {0, POLLIN, 0};
    if (poll(&keyboard, 1, 10000) == 0) {
        std::cout << "\nToo slow!\n";
        return 1;
    }
    std::string street;
    std::getline(std::cin, street);
    std::cout << "You live on " << street << ".\n";
    return 0;
}
