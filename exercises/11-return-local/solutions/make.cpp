/*
 * Prints 49, returned by value and so still usable after answer ends.
 */
#include <iostream>

int square(int n)
{
    int answer = n * n;
    return answer;
}

int main()
{
    std::cout << square(7) << '\n';
    return 0;
}
