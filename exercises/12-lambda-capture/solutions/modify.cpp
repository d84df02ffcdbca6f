/*
 * Prints 8 twice, since the lambda refers to limit itself and sees the later assignment.
 */
#include <iostream>

int main()
{
    int limit = 3;
    auto show = [&limit]() { std::cout << "show: " << limit << '\n'; };
    limit = 8;
    show();
    std::cout << "limit: " << limit << '\n';
    return 0;
}
