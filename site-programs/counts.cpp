// A loop that never ends, cut at the limit of steps.
int main()
{
    long count = 0;
    while (true) {
        count += 1;
    }
}
