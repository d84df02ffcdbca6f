// How the step-through page writes a text between a C++ literal's quotes,
// for texts.cpp, which prints what it holds as the page writes it. The
// code of a file other than the program's own is run but not stepped
// through, so that the page shows only texts.cpp's lines.
#ifndef TEXTS_LITERAL_H
#define TEXTS_LITERAL_H

#include <cstddef>
#include <cstring>
#include <iostream>
#include <string>

// How many bytes of well-formed UTF-8 begin at `at`: one for a byte that
// is not UTF-8, or begins no sequence that ends well.
inline std::size_t sequence(const std::string& text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    unsigned first = byte(at);
    std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 1;
    if (first >= 0x80 && (first < 0xC2 || first > 0xF4)) {
        return 1;
    }
    // The second byte's range, which leaves out overlong forms, the
    // surrogates and what is past U+10FFFF.
    unsigned low = first == 0xE0 ? 0xA0 : first == 0xF0 ? 0x90 : 0x80;
    unsigned high = first == 0xED ? 0x9F : first == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 1;
        }
    }
    return length;
}

inline bool is_hex_digit(char c)
{
    return std::strchr("0123456789abcdefABCDEF", c) != nullptr && c != '\0';
}

// What a literal holds between its quotes for `text`.
inline std::string literal(const std::string& text, char quote)
{
    const char* hex = "0123456789abcdef";
    std::string written;
    bool after_hex = false;
    for (std::size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        std::size_t length = sequence(text, at);
        if (after_hex && is_hex_digit(text[at])) {
            written += quote;
            written += ' ';
            written += quote;
        }
        after_hex = false;
        const char* named = std::strchr("\a\b\t\n\v\f\r", c);
        if (c == '\\' || c == static_cast<unsigned char>(quote)) {
            written += '\\';
            written += static_cast<char>(c);
        } else if (c != 0 && named != nullptr) {
            written += '\\';
            written += "abtnvfr"[named - "\a\b\t\n\v\f\r"];
        } else if (c == 0) {
            bool octal = at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '7';
            written += octal ? "\\000" : "\\0";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && length == 1)) {
            written += "\\x";
            written += hex[c >> 4];
            written += hex[c & 15];
            after_hex = true;
        } else {
            written += text.substr(at, length);
            at += length;
            continue;
        }
        ++at;
    }
    return written;
}

#endif
