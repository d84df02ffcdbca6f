// A loop of calls, the last of which throws, with an object destroyed on
// the way out, and the catch that takes it; one thrown again from a catch
// to the next, and caught as a copy of its base; two objects destroyed in
// turn; and a throw caught inside a loop, which goes on with its passes.
#include <iostream>
#include <stdexcept>
#include <string>

struct Noisy {
    std::string name;
    explicit Noisy(const std::string& n) : name(n) {}
    ~Noisy() { std::cout << "gone " << name << '\n'; }
};

int divide(int a, int b)
{
    Noisy guard("guard");
    if (b == 0)
        throw std::runtime_error("divide by zero");
    return a / b;
}

int main()
{
    int result = 0;
    try {
        for (int d = 2; d >= 0; --d)
            result += divide(6, d);
    } catch (const std::exception& e) {
        std::cout << "caught " << e.what() << " after " << result << '\n';
    }
    try {
        try {
            throw std::out_of_range("lap " + std::to_string(result + 4));
        } catch (const std::out_of_range& error) {
            throw;
        }
    } catch (std::logic_error base) {
        std::cout << base.what() << '\n';
    }
    {
        Noisy first("first");
        Noisy second("second");
    }
    for (int tries = 1; tries <= 3; ++tries) {
        try {
            if (tries == 2)
                throw std::runtime_error("again");
            result += tries;
        } catch (const std::runtime_error& again) {
            result -= 1;
        }
    }
    return result;
}
