/*
 * Prints 1, 2 and 3, as the static seat is initialised once and survives each return.
 */
#include <iostream>

int next_seat()
{
    static int seat = 0;
    seat = seat + 1;
    return seat;
}

int main()
{
    std::cout << next_seat() << '\n';
    std::cout << next_seat() << '\n';
    std::cout << next_seat() << '\n';
    return 0;
}
