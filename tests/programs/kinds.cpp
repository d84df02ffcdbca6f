// A variable of each kind the page shows, and one it does not.
#include <array>
#include <string>
#include <vector>

// Gives main locals of many types, changes one of them through its own name, and joins tests on
// them into one condition, so the exit status is 0 when all the tests hold and 1 otherwise.
enum class Colour { red, green };

struct Point {
    int x;
    int y;
};

// Its constructor and destructor are the compiler's own.
struct Pet {
    std::string name;
};

int main()
{
    bool ready = true;
    char grade = 'A';
    int count = 3;
    double share = 0.25;
    long double half = share * 2;
    Colour colour = Colour::green;
    std::string street = "Elm St";
    std::string& same = street;
    int* pointer = &count;
    int* nothing = nullptr;
    int laps[4] = {1, 2, 3, 4};
    std::array<int, 3> sizes{7, 8, 9};
    std::vector<std::string> names{"Ann", "Bo"};
    // Parentheses make twelve elements of 3; braces would make two, 12 and 3.
    std::vector<int> many(12, count);
    Point point{1, 2};
    Pet pet{street};
    int Point::*member = &Point::x;
    // Makes *pointer read 4, while many keeps the 3s it copied.
    count = 4;
    return ready && grade == 'A' && same.size() == 6 && *pointer == 4 && nothing == nullptr &&
                   laps[0] + sizes[0] + point.x == 9 && names.size() == 2 && share < 1 &&
                   colour == Colour::green && half == 0.5L && many.size() == 12 && pet.name == street &&
                   point.*member == 1
               ? 0
               : 1;
}
