// Code that goes where its lines do not say: a switch on a value typed at
// run time, which the compiler makes a table of jumps; a goto back; a
// function that calls itself; and a longjmp out of two calls, back to the
// setjmp that returns a second time.
#include <csetjmp>
#include <iostream>

std::jmp_buf back;

int depth(int n)
{
    if (n == 0)
        std::longjmp(back, 7);
    return depth(n - 1) + 1;
}

int main()
{
    int day = 0;
    std::cin >> day;
    int score = 0;
    switch (day) {
    case 1: score = 10; break;
    case 2: score = 20; break;
    case 3: score = 30; break;
    case 4: score = 40; break;
    case 5: score = 50; break;
    default: score = -1;
    }
    int tries = 0;
again:
    ++tries;
    if (tries < day)
        goto again;
    int jumped = setjmp(back);
    if (jumped == 0) {
        std::cout << "down\n";
        depth(2);
    }
    std::cout << "back with " << jumped << ", " << score << " after " << tries << " tries\n";
    return 0;
}
