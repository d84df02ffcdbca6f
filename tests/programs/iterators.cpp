// Iterators into a vector, a string, a map, a set and a list, each moved
// along its container to the end, all worked out from a number typed in.
#include <iostream>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

int main()
{
    int seed = 0;
    std::cin >> seed;
    std::vector<int> marks = {seed, seed * 2, seed * 3};
    std::string word = "elm";
    std::map<std::string, int> ages = {{"Ann", seed}, {"Bob", seed + 1}};
    std::set<int> seen = {seed * 5, seed};
    std::list<int> queue = {seed + 2, seed + 3};
    auto mark = marks.begin();
    ++mark;
    std::cout << "mark: " << *mark << "\n";
    auto letter = word.begin() + 2;
    std::cout << "letter: " << *letter << "\n";
    auto age = ages.find("Bob");
    std::cout << "age: " << age->first << " " << age->second << "\n";
    auto least = seen.begin();
    std::cout << "least: " << *least << "\n";
    auto next = queue.begin();
    ++next;
    std::cout << "next: " << *next << "\n";
    ++mark;
    ++mark;
    ++age;
    ++next;
    ++least;
    ++least;
    std::cout << "ends: " << (mark == marks.end()) << (age == ages.end()) << (next == queue.end())
              << (least == seen.end()) << "\n";
    return 0;
}
