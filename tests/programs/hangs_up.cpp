// Says whether it leads its session, with the terminal as the session's
// controlling terminal, then lets the terminal go, which hangs it up.
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

int main()
{
    bool leads = getsid(0) == getpid();
    bool foreground = tcgetpgrp(STDIN_FILENO) == getpgrp();
    std::cout << "Leads its session: " << leads << ", in the foreground: " << foreground << std::endl;
    ioctl(STDIN_FILENO, TIOCNOTTY);
    std::cout << "Still here" << std::endl;
    return 0;
}
