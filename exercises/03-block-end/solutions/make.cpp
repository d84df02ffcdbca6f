/*
 * Declares kept before the block so that the number read outlives the brace.
 */
#include <iostream>

int main()
{
    int kept = 0;
    {
        std::cin >> kept;
    }
    std::cout << kept << '\n';
    return 0;
}
