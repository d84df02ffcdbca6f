// A counter kept between calls in a static local, one of main's own, a total
// declared with no value, a block whose last line changes what it made, and a
// lambda.
#include <iostream>
#include <string>

int next_ticket(int step)
{
    static int count = step * 3;
    count += step;
    return count;
}

int main()
{
    int seed = static_cast<int>(std::string("abcd").size());
    static int rounds = seed + 1;
    int first = next_ticket(seed);
    int total;
    total = first + 1;
    {
        int x = seed * 25;
        x = x + seed;
    }
    auto bump = [](int& n, int by) { n += by; };
    int second = next_ticket(seed);
    bump(total, second);
    rounds += seed;
    std::cout << total * 2 + rounds << '\n';
    return 0;
}
