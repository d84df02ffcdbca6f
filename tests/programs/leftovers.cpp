// Variables declared with no value, in a call made after another one that
// left its own values in the same memory: they hold no value of the
// program's until a line gives them one.
#include <iostream>

int leave(int n)
{
    int left = n * 1111;
    return left % 7;
}

int take(int from)
{
    int b;
    int c, d = from * 3;
    b = d + 1;
    c = b * d;
    return b + c;
}

int main()
{
    int seed = leave(static_cast<int>(sizeof(long)));
    int got = take(seed);
    std::cout << seed + got << '\n';
    return 0;
}
