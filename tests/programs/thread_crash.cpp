// Crashes in a thread of its own, while main waits for the thread to end.
#include <iostream>
#include <thread>

void crash()
{
    int* nowhere = nullptr;
    *nowhere = 1;
}

int main()
{
    std::cout << "Starting a thread" << std::endl;
    std::thread worker(crash);
    worker.join();
    std::cout << "Never here" << std::endl;
    return 0;
}
