/*
 * Prints 1 to 4, because the static calls keeps its count between calls.
 */
#include <iostream>

int visits()
{
    static int calls = 0;
    calls = calls + 1;
    return calls;
}

int main()
{
    for (int i = 0; i < 4; ++i) {
        std::cout << visits() << '\n';
    }
    return 0;
}
