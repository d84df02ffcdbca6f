// Pointers to each element of an array and one past its end, to a number
// and to a struct, each shown with what it points to, all worked out from
// a number typed in.
#include <iostream>

struct Pair {
    int low;
    int high;
};

int main()
{
    int seed = 0;
    std::cin >> seed;
    int marks[3] = {seed, seed * 2, seed * 3};
    int* best = &marks[1];
    int* end = marks + 3;
    Pair pair = {seed - 1, seed + 1};
    Pair* where = &pair;
    int total = 0;
    int* sum = &total;
    for (int* at = marks; at != end; ++at) {
        *sum += *at;
    }
    *best = total;
    std::cout << "best: " << *best << "\n";
    std::cout << "pair: {low = " << where->low << ", high = " << where->high << "}\n";
    std::cout << "total: " << *sum << "\n";
    return 0;
}
