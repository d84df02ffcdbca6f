// One call into GoogleTest that returns a std::string: the smallest program
// that fails to link when GoogleTest was built for another standard library.
#include <gtest/gtest.h>

int main()
{
    return static_cast<int>(testing::TempDir().size());
}
