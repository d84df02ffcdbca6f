// Reads through a pointer that is null when 0 is typed, and crashes there.
#include <iostream>

int main()
{
    int which = 0;
    std::cin >> which;
    int stored = 42;
    int* p = which ? &stored : nullptr;
    int got = *p;
    std::cout << "got " << got << "\n";
    return 0;
}
