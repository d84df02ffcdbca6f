/*
 * Reads into the outer count, so typing 4 prints 4 after the block.
 */
#include <iostream>

int main()
{
    int count = 0;
    {
        std::cin >> count;
    }
    std::cout << count << '\n';
    return 0;
}
