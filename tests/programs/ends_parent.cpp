// Asks the process that started it to end.
#include <csignal>
#include <iostream>
#include <unistd.h>

int main()
{
    std::cout << "Ending my parent" << std::endl;
    kill(getppid(), SIGTERM);
    std::cout << "Still here" << std::endl;
    return 0;
}
