/*
 * Prints 8, as a receives the value of result before that local ends.
 */
#include <iostream>

int doubled(int n)
{
    int result = n * 2;
    return result;
}

int main()
{
    int a = doubled(4);
    std::cout << a << '\n';
    return 0;
}
