// Shows which signals it starts with ignored and blocked, as the system
// tells them, the C library's own among them: bit N-1 stands for signal N.
#include <csignal>
#include <iostream>
#include <sys/syscall.h>
#include <unistd.h>

int main()
{
    unsigned long long ignored = 0;
    for (int number = 1; number <= 64; ++number) {
        unsigned long action[4] = {};
        syscall(SYS_rt_sigaction, number, nullptr, action, 8);
        if (action[0] == reinterpret_cast<unsigned long>(SIG_IGN)) {
            ignored |= 1ULL << (number - 1);
        }
    }
    unsigned long long blocked = 0;
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, nullptr, &blocked, 8);
    std::cout << std::hex << "Ignored: " << ignored << ", blocked: " << blocked << '\n';
    return 0;
}
