// Ends itself with the signal whose name is typed, as `kill -s NAME` would.
#include <csignal>
#include <iostream>
#include <map>
#include <string>

int main()
{
    const std::map<std::string, int> signals = {
        {"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}, {"USR1", SIGUSR1},
        {"KILL", SIGKILL}, {"ALRM", SIGALRM}, {"PIPE", SIGPIPE}, {"QUIT", SIGQUIT},
    };
    std::cout << "Which signal? ";
    std::string name;
    std::cin >> name;
    std::cout << "Raising SIG" << name << std::endl;
    std::raise(signals.at(name));
    std::cout << "Still here" << std::endl;
    return 0;
}
