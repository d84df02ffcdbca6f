/*
 * Prints "3 1" and then 2, as ::level skips both locals to reach the global.
 */
#include <iostream>

int level = 1;

int main()
{
    int level = 2;
    {
        int level = 3;
        std::cout << level << ' ' << ::level << '\n';
    }
    std::cout << level << '\n';
    return 0;
}
