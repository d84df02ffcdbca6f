/*
 * Prints 5 and then 6, as plain width is the parameter and this->width the member.
 */
#include <iostream>

struct Box {
    int width = 1;

    void grow(int width)
    {
        this->width = width + 1;
        std::cout << "in grow: " << width << '\n';
    }
};

int main()
{
    Box box;
    box.grow(5);
    std::cout << "box.width: " << box.width << '\n';
    return 0;
}
