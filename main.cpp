#include <iostream>
#include <string>

int main()
{
    std::cout << "Introduction to Scope: Duplicate Variables\n";

    {
        std::string street = "Redwood Blvd";
        street = "Surprise Ave";

        {
            // A second variable with the same name, in an inner block, hides
            // the first: until the closing brace, "street" means this one.
            std::string street = "unknown";
            std::cout << "Please enter the name of a street: ";
            std::cin >> street;
        } // The inner street ends here, and the word typed goes with it.

        // Back in the outer block, "street" means the outer one again.
        std::cout << street << std::endl;
    }

    return 0;
}
