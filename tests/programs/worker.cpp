// Starts a thread that spins for ever, counting its turns in a global, and
// adds up on its own meanwhile, once the thread has counted its first turn.
#include <future>
#include <iostream>
#include <thread>

long spins = 0;
std::promise<void> counting;

void spin()
{
    __atomic_fetch_add(&spins, 1, __ATOMIC_RELAXED);
    counting.set_value();
    for (;;) {
        __atomic_fetch_add(&spins, 1, __ATOMIC_RELAXED);
    }
}

int main()
{
    std::thread worker(spin);
    worker.detach();
    counting.get_future().wait();
    int total = 0;
    for (int i = 1; i <= 4; i++) {
        total += i;
    }
    std::cout << "Total " << total << std::endl;
    return 0;
}
