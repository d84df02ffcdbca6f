/*
 * Prints 1 and then 2 from separate variables, as the first n ends before the second begins.
 */
#include <iostream>

int main()
{
    {
        int n = 1;
        std::cout << n << '\n';
    }
    {
        int n = 2;
        std::cout << n << '\n';
    }
    return 0;
}
