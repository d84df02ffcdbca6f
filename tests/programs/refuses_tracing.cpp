// Asks to be traced by the process that started it, which fails where a
// debugger traces it already, and refuses to go on then.
#include <iostream>
#include <sys/ptrace.h>

int main()
{
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == -1) {
        std::cout << "Someone is tracing me" << std::endl;
        return 1;
    }
    std::cout << "Nobody is tracing me" << std::endl;
    return 0;
}
