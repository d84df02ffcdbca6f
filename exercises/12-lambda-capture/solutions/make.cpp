/*
 * Prints 1, because the lambda copies count when created, before the change to 2.
 */
#include <iostream>

int main()
{
    int count = 1;
    auto report = [count]() { std::cout << count << '\n'; };
    count = 2;
    report();
    return 0;
}
