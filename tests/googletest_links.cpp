// One call into GoogleTest that takes a std::string: the smallest program
// that fails to link, naming the string type of this build's standard
// library, when GoogleTest was built for another one. It is only linked,
// never run.
#include <gtest/gtest.h>

int main()
{
    testing::Test::RecordProperty(std::string("links"), std::string("yes"));
    return 0;
}
