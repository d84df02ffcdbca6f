// Owners of memory the library makes: a unique_ptr that hands what it
// owns to another and is left empty, and shared_ptrs that share one
// object, counted as each is made and let go, all worked out from a
// number typed in.
#include <iostream>
#include <memory>
#include <utility>

int main()
{
    int seed = 0;
    std::cin >> seed;
    std::unique_ptr<int> first = std::make_unique<int>(seed * 2);
    std::unique_ptr<int> second = std::move(first);
    std::cout << "first: " << (first ? "owns" : "empty") << "\n";
    std::cout << "second: " << *second << "\n";
    std::shared_ptr<int> one = std::make_shared<int>(seed + 1);
    std::shared_ptr<int> two = one;
    std::cout << "owners: " << one.use_count() << "\n";
    {
        std::shared_ptr<int> three = two;
        *three += 1;
        std::cout << "owners inside: " << one.use_count() << "\n";
    }
    two.reset();
    std::cout << "owners after: " << one.use_count() << "\n";
    std::cout << "one: " << *one << "\n";
    return 0;
}
