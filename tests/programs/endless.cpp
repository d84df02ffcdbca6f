// A loop that never ends.
int main()
{
    int passes = 0;
    while (true) {
        ++passes;
    }
}
