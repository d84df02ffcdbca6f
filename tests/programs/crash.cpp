// A write through a null pointer.
int main()
{
    int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
