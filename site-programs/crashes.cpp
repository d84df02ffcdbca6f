// A write through a null pointer ends the run with a crash.
#include <iostream>

int main()
{
    int kept = 7;
    int* nowhere = nullptr;
    std::cout << "kept holds " << kept << '\n';
    *nowhere = kept;
    std::cout << "never printed\n";
    return 0;
}
