/*
 * Prints 1 four times, since each pass makes a new fresh starting at 0.
 */
#include <iostream>

int main()
{
    for (int pass = 0; pass < 4; ++pass) {
        int fresh = 0;
        fresh = fresh + 1;
        std::cout << fresh << '\n';
    }
    return 0;
}
