// Asks for a name, then a password that the terminal does not show.
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

int main()
{
    std::string name;
    std::cout << "Name: ";
    std::getline(std::cin, name);

    termios normal;
    tcgetattr(STDIN_FILENO, &normal);
    termios hidden = normal;
    // Clears one flag in the copy, so the other modes stay as they were.
    hidden.c_lflag &= ~ECHO;
    tcsetattr(STDIN_FILENO, TCSANOW, &hidden);

    std::string password;
    std::cout << "Password: ";
    std::getline(std::cin, password);
    // Terminal settings outlive the process, so they are restored before either return.
    tcsetattr(STDIN_FILENO, TCSANOW, &normal);
    // The Enter ending the password was not echoed either.
    std::cout << '\n';

    if (password == "open sesame") {
        std::cout << "Welcome, " << name << "!\n";
        return 0;
    }
    std::cout << "Wrong password, " << name << ".\n";
    return 1;
}
