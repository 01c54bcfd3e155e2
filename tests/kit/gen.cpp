// SPDX-License-Identifier: MIT
#include "tests/kit/gen.h"

std::string randombytes(size_t n, uint64_t seed)
{
    Gen gen(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(gen.next());
    return bytes;
}

std::string withoutctrlz(std::string bytes)
{
    for (char& c : bytes)
        if (c == '\x1a')
            c = 'z';
    return bytes;
}

std::string plaintext(size_t n)
{
    // 89 printable characters: the pattern repeats with a period prime to any
    // line or piece length that matters.
    std::string text(n, ' ');
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('!' + i % 89);
    return text;
}

std::vector<std::string> manyargs(size_t count, const std::string& arg) { return std::vector<std::string>(count, arg); }
