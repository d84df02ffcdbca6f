// Structs, a class with private members and a member function, a derived
// struct, arrays of arrays, of structs and of strings, and the standard
// containers a beginner meets first, all made from a number typed in, and
// printed as the step-through page writes them.
#include <array>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Builds objects of many shapes from the one number read into seed, then prints them in the order
// they were made, each as its name, a colon and its value in braces. Account prints itself, since
// its members are private; main reaches into the others directly.
struct Point {
    int x;
    int y;
};

class Account {
public:
    Account(std::string owner, int balance) : owner_(owner), balance_(balance) {}
    // The parameter hides the member of the same name, so without this-> the sum would go to the
    // parameter and be lost.
    void deposit(int balance_) { this->balance_ = this->balance_ + balance_; }
    void print() const { std::cout << "account: {owner_ = \u201c" << owner_ << "\u201d, balance_ = " << balance_ << "}\n"; }

private:
    std::string owner_;
    int balance_;
};

struct Animal {
    int legs;
};

struct Dog : Animal {
    std::string name;
};

int main()
{
    int seed = 0;
    std::cin >> seed;
    Point corner{seed, seed * 2};
    int grid[2][3];
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            // With seed 7 the rows are 70, 71, 72 and 80, 81, 82.
            grid[r][c] = seed * 10 + r * 10 + c;
        }
    }
    Point path[2] = {{seed + 1, seed + 2}, {seed + 3, seed + 4}};
    std::string words[2] = {std::to_string(seed * 3), std::to_string(seed * 4)};
    std::vector<std::string> names{"Ann" + std::to_string(seed), "Bob"};
    // The map keeps its keys sorted, so Ann is printed before Bob though listed after him.
    std::map<std::string, int> ages{{"Bob", seed + 30}, {"Ann", seed + 20}};
    // Typed 7, this is walked as 7, 14, 21; typed 0, the three equal values leave one element.
    std::set<int> seen{seed * 3, seed, seed * 2};
    std::pair<std::string, int> best{"Bob", seed + 30};
    std::array<int, 3> sizes{seed, seed + 1, seed + 2};
    std::vector<Point> points{corner, path[1]};
    Account account("Ann", seed);
    // With seed 7 the balance goes from 7 to 7 + 35 = 42.
    account.deposit(seed * 5);
    // The empty braces set legs to zero, which a plain declaration would leave without a value.
    Dog dog{};
    dog.legs = seed % 5;
    dog.name = "Rex" + std::to_string(seed);
    std::cout << "corner: {x = " << corner.x << ", y = " << corner.y << "}\n";
    std::cout << "grid: {";
    for (int r = 0; r < 2; ++r) {
        std::cout << (r ? ", {" : "{") << grid[r][0] << ", " << grid[r][1] << ", " << grid[r][2] << "}";
    }
    std::cout << "}\n";
    std::cout << "path: {{x = " << path[0].x << ", y = " << path[0].y << "}, {x = " << path[1].x
              << ", y = " << path[1].y << "}}\n";
    std::cout << "words: {\u201c" << words[0] << "\u201d, \u201c" << words[1] << "\u201d}\n";
    std::cout << "names: {\u201c" << names[0] << "\u201d, \u201c" << names[1] << "\u201d}\n";
    std::cout << "ages: {";
    for (auto entry = ages.begin(); entry != ages.end(); ++entry) {
        std::cout << (entry == ages.begin() ? "" : ", ") << "\u201c" << entry->first << "\u201d \u2192 "
                  << entry->second;
    }
    std::cout << "}\n";
    std::cout << "seen: {";
    for (int n : seen) {
        // Comparing values finds the first element only because a set holds no duplicates.
        std::cout << (n == *seen.begin() ? "" : ", ") << n;
    }
    std::cout << "}\n";
    std::cout << "best: {\u201c" << best.first << "\u201d, " << best.second << "}\n";
    std::cout << "sizes: {" << sizes[0] << ", " << sizes[1] << ", " << sizes[2] << "}\n";
    std::cout << "points: {{x = " << points[0].x << ", y = " << points[0].y << "}, {x = " << points[1].x
              << ", y = " << points[1].y << "}}\n";
    account.print();
    std::cout << "dog: {Animal {legs = " << dog.legs << "}, name = \u201c" << dog.name << "\u201d}\n";
    return 0;
}
