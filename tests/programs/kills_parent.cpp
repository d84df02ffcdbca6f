// Kills the process that started it.
#include <csignal>
#include <iostream>
#include <unistd.h>

int main()
{
    std::cout << "Ending my parent" << std::endl;
    kill(getppid(), SIGKILL);
    sleep(1);
    std::cout << "Alone now" << std::endl;
    return 0;
}
