// Starts a thread that spins for ever, and adds up on its own meanwhile.
#include <atomic>
#include <iostream>
#include <thread>

std::atomic<long> spins{0};

void spin()
{
    for (;;) {
        spins++;
    }
}

int main()
{
    std::thread worker(spin);
    worker.detach();
    int total = 0;
    for (int i = 1; i <= 4; i++) {
        total += i;
    }
    std::cout << "Total " << total << std::endl;
    return 0;
}
