// Replaces itself with a shell, which ends with a status of its own, once
// an exec of a file that is not there has failed.
#include <iostream>
#include <unistd.h>

int main()
{
    const char* shells[] = {"/no/such/sh", "/bin/sh"};
    for (const char* shell : shells) {
        std::cout << "Replacing myself with " << shell << std::endl;
        execl(shell, "sh", "-c", "exit 4", static_cast<char*>(nullptr));
        std::cout << "No " << shell << std::endl;
    }
    return 1;
}
