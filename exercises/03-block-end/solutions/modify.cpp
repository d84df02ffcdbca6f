/*
 * Prints 0, because 20 - discount initialises an inner price that ends at the brace.
 */
#include <iostream>

int main()
{
    int price = 0;
    {
        int discount = 0;
        std::cin >> discount;
        int price = 20 - discount;
    }
    std::cout << price << '\n';
    return 0;
}
