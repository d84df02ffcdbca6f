// Adds up an array's numbers, from the first to the count typed: a count of
// three reads one past the end.
#include <iostream>

int main()
{
    int a[3] = {4, 5, 6};
    int n = 0;
    std::cin >> n;
    int sum = 0;
    for (int i = 0; i <= n; ++i) {
        sum += a[i];
    }
    std::cout << "sum " << sum << "\n";
    return 0;
}
