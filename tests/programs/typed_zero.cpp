// Divides by the number typed, which ends the program when it is zero.
#include <iostream>

int main()
{
    int by = 0;
    std::cin >> by;
    int share = 100 / by;
    std::cout << "share " << share << "\n";
    return 0;
}
