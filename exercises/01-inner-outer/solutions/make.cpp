/*
 * Prints 100 whatever is typed, since the input fills the inner total.
 */
#include <iostream>

int main()
{
    int total = 100;
    {
        int total = 0;
        std::cin >> total;
    }
    std::cout << total << '\n';
    return 0;
}
