// More than the terminal pane keeps: a long line, a line cut inside a
// character, fifty megabytes in one write, and lines written after the
// cut, one of them by endl with more left in the buffer.
#include <iostream>
#include <string>

int main()
{
    std::cout << "Flood:\n";
    std::cout << std::string(10'000, 'w') << '\n';
    std::cout << std::string(189'991, 'y') << "\u00e9 and on\n";
    std::cout << std::string(50'000'000, 'z') << '\n';
    std::cout << "after" << std::endl << "tail";
    std::cout << '\n';
    return 0;
}
