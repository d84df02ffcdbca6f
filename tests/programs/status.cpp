// A program that reports a failure through its exit status.
#include <iostream>

int main()
{
    std::cout << "giving up\n";
    return 3;
}
