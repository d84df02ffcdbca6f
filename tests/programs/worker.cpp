// Starts a thread that spins for ever, counting its turns in a global, and
// adds up on its own meanwhile.
#include <iostream>
#include <thread>

long spins = 0;

void spin()
{
    for (;;) {
        __atomic_fetch_add(&spins, 1, __ATOMIC_RELAXED);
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
