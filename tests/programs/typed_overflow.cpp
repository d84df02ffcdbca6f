// Doubles the number typed, which overflows an int when it is more than
// half the largest, and goes on.
#include <iostream>

int main()
{
    int n = 0;
    std::cin >> n;
    int twice = n * 2;
    std::cout << "twice " << twice << "\n";
    return 0;
}
