// The rest of the standard library a beginner meets: lists, deques, hash
// tables, tuples, optional values, owning pointers and views of strings, and an
// array of more elements than the page shows unfolded, all made from a
// number typed in, and printed as the step-through page writes them.
#include <deque>
#include <iostream>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

struct Point {
    int x;
    int y;
};

int main()
{
    int seed = 0;
    std::cin >> seed;
    std::list<int> queue{seed, seed + 1, seed + 2};
    std::deque<std::string> line;
    for (int i = 0; i < 3; ++i) {
        line.push_front("p" + std::to_string(seed + i));
    }
    std::unordered_map<std::string, int> stock{{"pear", seed * 2}, {"fig", seed * 3}};
    std::unordered_set<int> taken{seed * 5, seed * 6};
    std::optional<int> maybe;
    std::optional<int> found = seed * 7;
    std::unique_ptr<int> owned = std::make_unique<int>(seed * 8);
    std::shared_ptr<Point> shared = std::make_shared<Point>(Point{seed, seed * 9});
    std::string text = "street " + std::to_string(seed);
    std::string_view view = text;
    std::tuple<std::string, int, char> record{"fig", seed * 11, 'z'};
    int counts[1500] = {};
    counts[seed * 100] = seed;
    std::cout << "queue: {";
    for (int n : queue) {
        std::cout << (n == queue.front() ? "" : ", ") << n;
    }
    std::cout << "}\n";
    std::cout << "line: {\u201c" << line[0] << "\u201d, \u201c" << line[1] << "\u201d, \u201c" << line[2]
              << "\u201d}\n";
    std::cout << "stock: {";
    for (auto entry = stock.begin(); entry != stock.end(); ++entry) {
        std::cout << (entry == stock.begin() ? "" : ", ") << "\u201c" << entry->first << "\u201d \u2192 "
                  << entry->second;
    }
    std::cout << "}\n";
    std::cout << "taken: {";
    for (int n : taken) {
        std::cout << (n == *taken.begin() ? "" : ", ") << n;
    }
    std::cout << "}\n";
    std::cout << "maybe: " << (maybe ? "a value" : "std::nullopt") << "\n";
    std::cout << "found: " << *found << "\n";
    std::cout << "owned: \u2192 " << *owned << "\n";
    std::cout << "shared: \u2192 {x = " << shared->x << ", y = " << shared->y << "}\n";
    std::cout << "view: \u201c" << view << "\u201d\n";
    std::cout << "record: {\u201c" << std::get<0>(record) << "\u201d, " << std::get<1>(record) << ", '"
              << std::get<2>(record) << "'}\n";
    std::cout << "counts[" << seed * 100 << "]: " << counts[seed * 100] << "\n";
    return 0;
}
