// One call into GoogleTest that takes a std::string: the smallest program
// that fails to link, naming the string type of this build's standard
// library, when GoogleTest was built for another one. It is only linked,
// never run, so the one function it calls is declared here rather than
// through gtest.h, which would take longer to compile than the link takes.
#include <string>

namespace testing {
class Test {
public:
    static void RecordProperty(const std::string& key, const std::string& value);
};
} // namespace testing

int main()
{
    testing::Test::RecordProperty("links", "yes");
    return 0;
}
