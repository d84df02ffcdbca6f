// Writes over its own line as a progress bar does, backs up over a
// letter, and writes the control characters a terminal acts on or hides.
#include <cstdio>

int main()
{
    std::printf("progress 10%%\rprogress 99%%\n");
    std::printf("cut\b\bat\n");
    std::printf("bell\a tab\tvt\v ff\f del\x7f nul");
    std::putchar('\0');
    std::printf(" csi\u009b end\n");
    std::fflush(stdout);
    return 0;
}
