// Waits for an alarm, which its handler notes.
#include <csignal>
#include <iostream>
#include <unistd.h>

volatile std::sig_atomic_t rang = 0;

void on_alarm(int)
{
    rang = 1;
}

int main()
{
    std::signal(SIGALRM, on_alarm);
    alarm(1);
    int naps = 0;
    while (rang == 0) {
        pause();
        naps++;
    }
    std::cout << "The alarm rang after " << naps << " nap" << std::endl;
    return 0;
}
