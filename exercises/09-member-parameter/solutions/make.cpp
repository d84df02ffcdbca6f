/*
 * Prints 9; without this->, the assignment in set would reach the parameter, not the member.
 */
#include <iostream>

struct Player {
    int score = 0;

    void set(int score) { this->score = score; }
};

int main()
{
    Player player;
    player.set(9);
    std::cout << player.score << '\n';
    return 0;
}
