// Texts typed in, each kept as it was typed, with a backslash, quotes,
// control characters, a zero and bytes that are not UTF-8 among them: in
// strings, in a char array with its terminator and one without, and a
// char. Each is printed as the step-through page writes it, as a C++
// literal does, by texts_literal.h.
#include <cstring>
#include <iostream>
#include <string>

#include "texts_literal.h"

int main()
{
    std::string path;
    std::string raw;
    std::string spelled;
    std::string controls;
    char buf[32];
    std::memset(buf, '*', sizeof buf);
    std::getline(std::cin, path);
    std::getline(std::cin, raw);
    std::getline(std::cin, spelled);
    std::getline(std::cin, controls);
    std::cin.getline(buf, sizeof buf);
    char initials[3];
    std::memcpy(initials, path.data(), sizeof initials);
    char first = spelled[1];
    std::cout << "path: \u201c" << literal(path, '"') << "\u201d\n";
    std::cout << "raw: \u201c" << literal(raw, '"') << "\u201d\n";
    std::cout << "spelled: \u201c" << literal(spelled, '"') << "\u201d\n";
    std::cout << "controls: \u201c" << literal(controls, '"') << "\u201d\n";
    std::cout << "buf: \u201c" << literal(buf, '"') << "\u201d\n";
    std::cout << "initials: {";
    for (std::size_t i = 0; i < sizeof initials; ++i) {
        std::cout << (i ? ", '" : "'") << literal(std::string(1, initials[i]), '\'') << "'";
    }
    std::cout << "}\n";
    std::cout << "first: '" << literal(std::string(1, first), '\'') << "'\n";
    return 0;
}
