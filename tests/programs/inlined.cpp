// A helper the compiler must inline, a lambda declared on one line with its
// body, and a declaration written over two lines.
#include <iostream>
#include <string>

__attribute__((always_inline)) inline int twice(int n)
{
    int doubled = n * 2;
    return doubled;
}

int main()
{
    auto shout = [](const std::string& word) { std::cout << word << "!\n"; };
    std::string greeting =
        "hello";
    shout(greeting);
    int size = twice(static_cast<int>(greeting.size()));
    std::cout << size << '\n';
    return 0;
}
