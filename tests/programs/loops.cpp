// A loop of three passes that prints as it goes, a loop on one line, a loop
// left early by continue and break with a switch inside, a while loop whose
// body ends with an if, and an array whose elements are made and destroyed
// by loops the compiler writes.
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
    for (int k = 0; k < 10; ++k) {
        if (k == 1)
            continue;
        if (k == 3)
            break;
        switch (k % 2) {
        case 0:
            total += 10;
            break;
        default:
            total += 100;
        }
    }
    int left = 8;
    while (left > 0) {
        left = left - 5;
        if (left < 0)
            total += 1;
    }
    return total == 30 && names[2].empty() ? 0 : 1;
}
