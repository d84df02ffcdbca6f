// Copies a name into a box too small for it, past the end of the box and
// over what the call needs to return.
#include <cstring>
#include <iostream>

void greet(const char* name)
{
    char box[8];
    std::strcpy(box, name);
    std::cout << "Hello " << box << std::endl;
}

int main()
{
    greet("a name far too long for the box it is copied into");
    std::cout << "Back in main" << std::endl;
    return 0;
}
