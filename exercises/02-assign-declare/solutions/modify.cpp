/*
 * Prints 1, as the sum 5 + 2 = 7 stays in the inner score.
 */
#include <iostream>

int main()
{
    int score = 1;
    {
        int score = 5;
        int bonus = 2;
        score = score + bonus;
    }
    std::cout << score << '\n';
    return 0;
}
