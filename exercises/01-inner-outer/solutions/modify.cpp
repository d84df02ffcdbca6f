/*
 * Prints the same number twice, because the block assigns to the one total.
 */
#include <iostream>

int main()
{
    int total = 10;
    {
        total = 0;
        std::cin >> total;
        std::cout << "inner: " << total << '\n';
    }
    std::cout << "outer: " << total << '\n';
    return 0;
}
