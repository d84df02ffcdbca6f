// Talks to the terminal itself, whatever cin and cout are.
#include <fstream>
#include <iostream>
#include <string>

int main()
{
    std::ifstream keyboard("/dev/tty");
    std::ofstream screen("/dev/tty");
    if (!keyboard || !screen) {
        std::cerr << "cannot open /dev/tty\n";
        return 1;
    }
    screen << "Street: " << std::flush;
    std::string street;
    std::getline(keyboard, street);
    screen << "You typed " << street << '\n';
    std::cout << "Done.\n";
    return 0;
}
