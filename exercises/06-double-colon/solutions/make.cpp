/*
 * Prints 5 and then 10, since the local limit hides the global until :: is used.
 */
#include <iostream>

int limit = 10;

int main()
{
    int limit = 5;
    std::cout << limit << '\n';
    std::cout << ::limit << '\n';
    return 0;
}
