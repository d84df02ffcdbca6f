/*
 * Prints 8 and 20 as they are made, then "8 20", since returning by value outlasts each result.
 */
#include <iostream>

int doubled(int n)
{
    int result = n * 2;
    std::cout << "made result: " << result << '\n';
    return result;
}

int main()
{
    int a = doubled(4);
    int b = doubled(10);
    std::cout << a << ' ' << b << '\n';
    return 0;
}
