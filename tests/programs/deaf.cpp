// Blocks every signal it can, then sleeps for a long time.
#include <csignal>
#include <iostream>
#include <unistd.h>

int main()
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    std::cout << "Not listening" << std::endl;
    sleep(100);
    return 0;
}
