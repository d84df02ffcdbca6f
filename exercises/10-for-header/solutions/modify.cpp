/*
 * Counts 0 to 2, then prints 3, because the loop header reuses the outer i.
 */
#include <iostream>

int main()
{
    int i = 100;
    for (i = 0; i < 3; ++i) {
        std::cout << i << '\n';
    }
    std::cout << "after: " << i << '\n';
    return 0;
}
