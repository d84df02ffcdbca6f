// A function called in a loop, with a parameter, a local and a value
// returned, and a function that calls itself. This comment holds a form
// feed () and a line separator ( ), where C++ sees no line break.
#include <iostream>

int square(int n)
{
    int result = n * n;
    return result;
}

int factorial(int n)
{
    if (n <= 1)
        return 1;
    return n * factorial(n - 1);
}

int main()
{
    int total = 0;
    for (int i = 1; i <= 2; ++i) {
        total += square(i);
    }
    std::cout << total + factorial(3) << '\n';
    return 0;
}
