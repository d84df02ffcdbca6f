/*
 * Prints 8 and then 100, as the parameter hides the global inside twice.
 */
#include <iostream>

int value = 100;

int twice(int value)
{
    return value * 2;
}

int main()
{
    std::cout << twice(4) << '\n';
    std::cout << value << '\n';
    return 0;
}
