/*
 * Prints "3 2" and then 2, where ::level reads the global, not main's equal local.
 */
#include <iostream>

int level = 2;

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
