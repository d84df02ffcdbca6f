// A global object whose constructor takes far longer than a page follows.
#include <iostream>
#include <unistd.h>

struct Slow {
    Slow()
    {
        sleep(100);
    }
};

Slow slow;

int main()
{
    std::cout << "Started" << std::endl;
    return 0;
}
