// Values no learner means to make, which the page must read within its cuts:
// a vector of a million elements, two nodes that point at each other, an
// object of ten thousand fields, an object whose string and vector are not
// made yet as its constructor begins, in memory left full of junk, and one
// with a virtual base.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

struct Node {
    int value;
    Node* next;
};

#define TEN(p) int p##0, p##1, p##2, p##3, p##4, p##5, p##6, p##7, p##8, p##9;
#define HUNDRED(p) TEN(p##0) TEN(p##1) TEN(p##2) TEN(p##3) TEN(p##4) TEN(p##5) TEN(p##6) TEN(p##7) TEN(p##8) TEN(p##9)
#define THOUSAND(p) HUNDRED(p##0) HUNDRED(p##1) HUNDRED(p##2) HUNDRED(p##3) HUNDRED(p##4) HUNDRED(p##5) HUNDRED(p##6) HUNDRED(p##7) HUNDRED(p##8) HUNDRED(p##9)

struct Wide {
    THOUSAND(f0) THOUSAND(f1) THOUSAND(f2) THOUSAND(f3) THOUSAND(f4) THOUSAND(f5) THOUSAND(f6) THOUSAND(f7) THOUSAND(f8) THOUSAND(f9)
};

// A base shared through virtual inheritance, which is where the object's
// table says, not at an offset of its type.
struct Base {
    int b = 1;
};
struct Left : virtual Base {
    int l = 2;
};
struct Right : virtual Base {
    int r = 3;
};
struct Both : Left, Right {
    int x = 4;
};

struct Holder {
    std::string name;
    std::vector<int> items;
    Holder(int n) : name(n, 'x'), items(n, n) {}
};

// Leaves the stack full of junk where the next call's variables will be.
int scribble(int seed)
{
    unsigned char junk[4096] = {};
    std::memset(junk, 0xA5 ^ seed, sizeof junk);
    return junk[seed];
}

int main()
{
    int seed = 0;
    std::cin >> seed;
    std::vector<int> million(1000000, seed);
    Node first{seed, nullptr};
    Node second{seed + 1, &first};
    first.next = &second;
    Wide wide{};
    wide.f0002 = seed * 2;
    int left = scribble(seed);
    Holder holder(seed);
    Both both;
    both.x = seed * 5;
    std::cout << "million: " << million.size() << " of " << million[999999] << "\n";
    std::cout << "first: {value = " << first.value << ", next = \u2192 second}\n";
    std::cout << "second: {value = " << second.value << ", next = \u2192 first}\n";
    std::cout << "holder: {name = \u201c" << holder.name << "\u201d, items = {" << holder.items[0] << ", "
              << holder.items[1] << ", " << holder.items[2] << "}}\n";
    std::cout << "wide.f0002: " << wide.f0002 << "\n";
    std::cout << "left: " << left << "\n";
    std::cout << "both.x: " << both.x << "\n";
    return 0;
}
