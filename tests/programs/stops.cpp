// Stops itself, as Ctrl-Z would stop it, and would go on if continued.
#include <csignal>
#include <iostream>

int main()
{
    std::cout << "Stopping myself" << std::endl;
    std::raise(SIGSTOP);
    std::cout << "Continued" << std::endl;
    return 0;
}
