// Numbers and text that the program works out as it runs: long doubles
// beyond a double's range, enumerators of a namespace, of a class and of a
// 64-bit unsigned type, each given back by a function too, and a text that
// holds control characters.
#include <cstdint>
#include <string>

namespace shapes {
enum Plain { circle, square, triangle };
enum class Scoped { left, right };
} // namespace shapes

struct Box {
    enum Size { small, large };
};

enum class Big : std::uint64_t { bottom, top = UINT64_MAX };
enum Wide : unsigned long long { none, all = ~0ull };

long double squared(long double x, int times)
{
    for (int i = 0; i < times; ++i)
        x *= x;
    return x;
}

shapes::Plain after(shapes::Plain p)
{
    return shapes::Plain(p + 1);
}

Big flipped(Big b)
{
    return Big(~static_cast<std::uint64_t>(b));
}

float halved(float f)
{
    return f / 2;
}

int main(int argc, char**)
{
    long double huge = squared(argc * 1024.0L, 7);
    long double tiny = 1 / huge;
    long double third = argc / 3.0L;
    float half = halved(argc);
    shapes::Plain plain = after(shapes::Plain(argc));
    shapes::Scoped scoped = shapes::Scoped(argc);
    Box::Size size = Box::Size(argc);
    Big big = flipped(Big(argc - 1));
    Wide wide = Wide(0ull - argc);
    std::string text = std::string(1, char(argc - 1)) + char(27 * argc) + "[1m" + char(argc - 1) + "7";
    return huge > tiny && third < 1 && half < 1 && plain != shapes::circle && scoped != shapes::Scoped::left &&
                   size == Box::large && big != Big::bottom && wide != none && text.size() == 7
               ? 0
               : 1;
}
