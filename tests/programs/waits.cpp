// A program that takes its time: each pass waits a second.
#include <chrono>
#include <thread>

int main()
{
    for (int i = 0; i < 100; ++i)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    return 0;
}
