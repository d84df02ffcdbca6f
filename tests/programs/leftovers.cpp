// Variables declared with no value after a loop, in a call made after another
// one that left its own values in the same memory: they hold no value of the
// program's until a line gives them one. A plain struct is one of them; a
// struct whose member is given a value where it is declared is not.
#include <iostream>

struct Span {
    int low;
    int high;
};

struct Tally {
    int count = 0;
};

int leave(int n)
{
    int left = n * 1111;
    return left % 7;
}

int take(int from)
{
    int sum = 0;
    for (int i = 0; i < from; ++i) {
        sum += i;
    }
    int b;
    int c, d = sum * 3;
    Span span;
    Tally tally;
    b = d + 1;
    c = b * d;
    span.low = b;
    span.high = c;
    tally.count = span.high - span.low;
    return b + c + tally.count;
}

int main()
{
    int seed = leave(static_cast<int>(sizeof(long)));
    int got = take(seed);
    std::cout << seed + got << '\n';
    return 0;
}
