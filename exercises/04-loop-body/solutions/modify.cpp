/*
 * Prints the running sums 1, 3 and 6, because seen outlives each pass.
 */
#include <iostream>

int main()
{
    int seen = 0;
    for (int pass = 1; pass <= 3; ++pass) {
        seen = seen + pass;
        std::cout << "pass " << pass << ": " << seen << '\n';
    }
    return 0;
}
