// Marks typed in, kept in a vector, a map of each name's best mark, and a
// struct of the best of all: each step tells what changed of them. Then
// each name and its best, by a structured binding.
#include <iostream>
#include <map>
#include <string>
#include <vector>

struct Best {
    std::string name;
    int mark;
};

int main()
{
    std::vector<int> marks;
    std::map<std::string, int> best_of;
    Best best{"nobody", -1};
    std::string name;
    int mark = 0;
    while (std::cin >> name >> mark) {
        marks.push_back(mark);
        if (mark > best_of[name]) {
            best_of[name] = mark;
        }
        if (mark > best.mark) {
            best = {name, mark};
        }
    }
    marks[0] = marks[0] + 1;
    std::cout << "Best " << best.name << " " << best.mark << " of " << marks.size() << "\n";
    for (const auto& [who, top] : best_of) {
        std::cout << who << " " << top << "\n";
    }
    return 0;
}
