/*
 * Prints 1, 2 and 3, not running sums, as seen restarts at 0 each pass.
 */
#include <iostream>

int main()
{
    for (int pass = 1; pass <= 3; ++pass) {
        int seen = 0;
        seen = seen + pass;
        std::cout << "pass " << pass << ": " << seen << '\n';
    }
    return 0;
}
