// Lambdas that capture by value and by reference, each an object of its
// own kind, from numbers worked out as the program runs.
#include <iostream>
#include <string>

int main()
{
    int seed = static_cast<int>(std::string("abcdefg").size());
    int total = seed * 2;
    int step = seed + 3;
    auto add = [&total, step](int times) { total = total + step * times; };
    add(2);
    step = seed * 10;
    auto copied = [=]() { std::cout << total + step << "\n"; };
    auto shared = [&]() { total += step; };
    shared();
    copied();
    std::cout << total << "\n";
    return 0;
}
