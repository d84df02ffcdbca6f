// A loop of three passes that prints as it goes, a loop on one line, and an
// array whose elements are made and destroyed by loops the compiler writes.
#include <iostream>
#include <string>

int main()
{
    std::string names[3];
    int total = 0;
    for (int lap = 0; lap < 3; ++lap) {
        std::cout << "lap" << lap << '\n';
        total += lap;
    }
    for (int i = 0; i < 4; ++i) total += i;
    return total == 9 && names[2].empty() ? 0 : 1;
}
