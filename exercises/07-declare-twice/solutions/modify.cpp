/*
 * Prints 4 twice, because the block assigns to the outer apples without declaring another.
 */
#include <iostream>

int main()
{
    int apples = 3;
    {
        apples = 4;
        std::cout << apples << '\n';
    }
    std::cout << apples << '\n';
    return 0;
}
