// Waits for a key with select() before reading the street.
#include <iostream>
#include <string>
#include <sys/select.h>

// Whether a key is typed within ten seconds. What select leaves of the time
// to wait depends on how long it took, which the page would show: it is
// gone by the time the call returns. The set of keys is cleared where it is
// declared, so that no step shows what its memory held before.
bool typed_in_time()
{
    fd_set keys = {};
    FD_ZERO(&keys);
    FD_SET(0, &keys);
    timeval wait = {10, 0};
    return select(1, &keys, nullptr, nullptr, &wait) > 0;
}

int main()
{
    std::cout << "Street: " << std::flush;
    if (!typed_in_time()) {
        std::cout << "\nNothing typed.\n";
        return 1;
    }
    std::string street;
    std::getline(std::cin, street);
    std::cout << "Street " << street << " it is.\n";
    return 0;
}
