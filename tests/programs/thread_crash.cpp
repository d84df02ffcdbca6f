// Crashes in a thread of its own, while main waits for the thread to end.
#include <chrono>
#include <iostream>
#include <thread>

void crash()
{
    // Long enough that main is waiting by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
