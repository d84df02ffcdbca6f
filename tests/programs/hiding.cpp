// Names that hide others. The comment after a line's code gives, in order,
// the line of the declaration that each name on it which means one of
// several variables refers to.
int count = 10;

namespace shop {
int count = 20;
}

struct Box {
    int size = 0;
    void resize(int size)
    {
        this->size = size; // 11 12
    }
};

int twice(int count)
{
    return count * 2; // 18
}

int main()
{
    int total = shop::count + ::count; // 7 4
    int count = 1;
    total += count + ::count; // 26 4
    for (int count = 0; count < 2; ++count) { // 28 28
        total += count; // 28
        {
            int count = 100;
            total += count; // 31
        }
        total += count; // 28
    }
    Box box;
    box.resize(total);
    total += twice(count); // 26
    return total > 0 ? 0 : 1;
}
