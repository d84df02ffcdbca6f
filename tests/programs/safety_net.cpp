// Catches its own crash, says so and ends with status 3.
#include <csignal>
#include <iostream>
#include <unistd.h>

void on_crash(int)
{
    const char said[] = "Caught a crash\n";
    write(1, said, sizeof said - 1);
    _exit(3);
}

int main()
{
    std::signal(SIGSEGV, on_crash);
    int* nowhere = nullptr;
    std::cout << "About to crash" << std::endl;
    *nowhere = 4;
    std::cout << "Never shown" << std::endl;
    return 0;
}
