/*
 * Prints 20 and then 10, since ::rate reads the global 10, not the argument 3.
 */
#include <iostream>

int rate = 10;

int cost(int rate)
{
    return ::rate * 2;
}

int main()
{
    std::cout << cost(3) << '\n';
    std::cout << rate << '\n';
    return 0;
}
