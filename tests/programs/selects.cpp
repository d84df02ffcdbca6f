// Waits for a key with select() before reading the street.
#include <iostream>
#include <string>
#include <sys/select.h>

int main()
{
    std::cout << "Street: " << std::flush;
    fd_set keys;
    FD_ZERO(&keys);
    FD_SET(0, &keys);
    timeval wait = {10, 0};
    if (select(1, &keys, nullptr, nullptr, &wait) <= 0) {
        std::cout << "\nNothing typed.\n";
        return 1;
    }
    std::string street;
    std::getline(std::cin, street);
    std::cout << "Street " << street << " it is.\n";
    return 0;
}
