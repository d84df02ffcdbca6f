// Numbers typed in, kept in a set and a vector, sorted with a lambda,
// counted by a member function, and a recursion that returns before its
// declaration: each step tells what its line's code does.
#include <algorithm>
#include <iostream>
#include <set>
#include <vector>

struct Counter {
    int count = 0;
    int step = 1;
    void bump()
    {
        count += step;
        step = step * 2;
    }
};

int sum_to(int n)
{
    if (n <= 0) {
        return 0;
    }
    int rest = sum_to(n - 1);
    return n + rest;
}

int main()
{
    int rows, cols;
    std::cin >> rows >> cols;
    std::set<int> seen;
    std::vector<int> kept;
    int n;
    while (std::cin >> n) {
        seen.insert(n);
        kept.push_back(n);
    }
    seen.erase(seen.begin());
    std::sort(kept.begin(), kept.end(), [](int a, int b) { return a > b; });
    int grid[2][3];
    grid[1][2] = rows * cols;
    Counter c;
    c.bump();
    c.bump();
    int total = sum_to(rows);
    std::cout << "rows: " << rows << "\n";
    std::cout << "cols: " << cols << "\n";
    std::cout << "total: " << total << "\n";
    std::cout << "n: " << n << "\n";
    std::cout << seen.size() << " " << grid[1][2] << " " << kept[0] << " " << c.count << std::endl;
    return 0;
}
