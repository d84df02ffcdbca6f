// Written as C programs often are: structs named by a typedef of a tag
// that begins with an underscore, and constants at file scope that the
// program uses only as values, which clang++ keeps in no memory at all.
#include <iostream>

typedef struct _point {
    int x;
    int y;
} point;

struct _span {
    point from;
    point to;
};

const int DIM1 = 3;
const int DIM2 = 4;
const double SCALE = 2.5;
static const char MARK = '#';
constexpr long LIMIT = 1000;

int grid[DIM1][DIM2];

int main()
{
    int seed = 0;
    std::cin >> seed;
    point corner = {seed, seed * 2};
    _span span = {corner, {seed + DIM1, seed + DIM2}};
    grid[DIM1 - 1][DIM2 - 1] = seed;
    double scaled = corner.x * SCALE;
    std::cout << "corner: {x = " << corner.x << ", y = " << corner.y << "}\n";
    std::cout << "span: {from = {x = " << span.from.x << ", y = " << span.from.y << "}, to = {x = " << span.to.x
              << ", y = " << span.to.y << "}}\n";
    std::cout << "scaled: " << scaled << "\n";
    std::cout << "DIM1: " << DIM1 << "\nDIM2: " << DIM2 << "\nSCALE: " << SCALE << "\nMARK: '" << MARK
              << "'\nLIMIT: " << LIMIT << "\n";
    return grid[DIM1 - 1][DIM2 - 1] == seed && scaled < LIMIT ? 0 : 1;
}
