// SPDX-License-Identifier: MIT
// The matcher as plain backtracking: every start position from the left, every
// closure longest run first, giving back one character at a time. Slow on
// purpose; the reference that the automaton is checked against.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace backtrack {

// Decides whether an encoded pattern occurs in a line: findpat tries the starts, matchat walks the
// pattern up to its 0 byte, omatch tests one item and patsize steps over it. A '*' stands before
// the item it repeats. A class is its code, a count byte and that many characters, hence the count
// plus 2.
inline int patsize(const uint8_t* pat, int j)
{
    switch (pat[j]) {
    case 'c': return 2;
    case '?': case '^': case '$': case '*': return 1;
    case '[': case '!': return pat[j + 1] + 2;
    default: throw std::logic_error("patsize");
    }
}

inline int inclass(char c, const uint8_t* pat, int k)
{
    for (int m = k + pat[k]; m > k; --m)
        if (static_cast<char>(pat[m]) == c)
            return 1;
    return 0;
}

// Moves pos only on a match; '^' and '$' match without moving it. The end of the string matches
// nothing, so '$' needs a real newline.
inline int omatch(const char* line, int& pos, const uint8_t* pat, int j)
{
    char c = line[pos];
    if (c == '\0')
        return 0;
    int advance = -1;
    switch (pat[j]) {
    case 'c': advance = c == static_cast<char>(pat[j + 1]) ? 1 : -1; break;
    case '?': advance = c != '\n' ? 1 : -1; break;
    case '^': advance = pos == 0 ? 0 : -1; break;
    case '$': advance = c == '\n' ? 0 : -1; break;
    case '[': advance = inclass(c, pat, j + 1) ? 1 : -1; break;
    case '!': advance = c != '\n' && !inclass(c, pat, j + 1) ? 1 : -1; break;
    default: throw std::logic_error("omatch");
    }
    if (advance < 0)
        return 0;
    pos += advance;
    return 1;
}

inline int matchat(const char* line, int pos, const uint8_t* pat, int j)
{
    int i = pos;
    while (pat[j] != 0) {
        if (pat[j] == '*') {
            ++j;
            int k = i;
            // The repeated item must take a character, since only that moves k towards the end.
            while (line[k] != '\0' && omatch(line, k, pat, j)) {
            }
            int rest = j + patsize(pat, j);
            for (int m = k; m >= i; --m) {
                int r = matchat(line, m, pat, rest);
                if (r >= 0)
                    return r;
            }
            return -1;
        }
        if (!omatch(line, i, pat, j))
            return -1;
        j += patsize(pat, j);
    }
    return i;
}

// No start is tried at the terminator, so an empty line never matches, even with an empty pattern.
inline int findpat(const char* line, const uint8_t* pat)
{
    for (int p = 0; line[p] != '\0'; ++p)
        if (matchat(line, p, pat, 0) >= 0)
            return 1;
    return 0;
}

} // namespace backtrack
