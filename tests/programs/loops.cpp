// A loop of three passes that prints as it goes, and a loop on one line.
#include <iostream>

int main()
{
    int total = 0;
    for (int lap = 0; lap < 3; ++lap) {
        std::cout << "lap" << lap << '\n';
        total += lap;
    }
    for (int i = 0; i < 4; ++i) total += i;
    return total == 9 ? 0 : 1;
}
