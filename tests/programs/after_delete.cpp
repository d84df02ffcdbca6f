// Reads a number through a pointer after the number it points to is
// deleted, when "yes" is typed.
#include <iostream>
#include <string>

int main()
{
    std::string answer;
    std::cin >> answer;
    int* count = new int(7);
    if (answer == "yes") {
        delete count;
    }
    int seen = *count;
    std::cout << "seen " << seen << "\n";
    if (answer != "yes") {
        delete count;
    }
    return 0;
}
