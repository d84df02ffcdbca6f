/*
 * Compares twice the input with 10 strictly, so 5 prints "small" and 6 prints "big".
 */
#include <iostream>

int main()
{
    int x = 0;
    std::cin >> x;
    if (int doubled = x * 2; doubled > 10) {
        std::cout << "big\n";
    } else {
        std::cout << "small\n";
    }
    return 0;
}
