// SPDX-License-Identifier: MIT
#include "common/ranges.h"

#include "common/numtext.h"

#include <cstring>

namespace vemda {

namespace {

// At most five characters precede the dash; the second number's text is read
// whole when it has six characters, refused from seven on.
constexpr size_t FIRSTMAX = 5;
constexpr size_t SECONDMAX = 6;

bool tonumber(const char* text, size_t len, int16_t& n)
{
    char scratch[SECONDMAX + 1];
    std::memcpy(scratch, text, len);
    scratch[len] = '\0';
    n = static_cast<int16_t>(numtext(scratch, INT16_MIN, INT16_MAX));
    return n >= 0;
}

} // namespace

int splitkey(const char* text, int16_t& n1, int16_t& n2)
{
    const char* dash = std::strchr(text, '-');
    if (dash == nullptr || static_cast<size_t>(dash - text) > FIRSTMAX)
        return -1;
    size_t firstlen = static_cast<size_t>(dash - text);
    if (firstlen == 0 || !tonumber(text, firstlen, n1))
        return -1;
    const char* second = dash + 1;
    size_t secondlen = std::strlen(second);
    if (secondlen == 0 || secondlen > SECONDMAX || !tonumber(second, secondlen, n2))
        return -1;
    return 0;
}

int dokey(RangeTable& table, const char* text, int i)
{
    int16_t n1 = 0;
    int16_t n2 = 0;
    if (splitkey(text, n1, n2) != 0)
        return -4;
    if (n1 < 1 || n1 > MAXCOL || n2 < 1 || n2 > MAXCOL)
        return -5;
    table.kstart[i] = n1;
    table.kend[i] = n2;
    return 0;
}

RangeTable readranges(const Program& prog, int count, const char* const args[])
{
    if (count > MAXKEYS)
        fatalmsg(Message(prog.name).add(": more than ").addnum(MAXKEYS).add(" keys\n"));
    RangeTable table;
    for (int i = 0; i < MAXKEYS; ++i) {
        table.kstart[i] = -1;
        table.kend[i] = -1;
    }
    for (int i = 0; i < count; ++i) {
        int result = dokey(table, args[i], i);
        if (result < 0)
            fatalmsg(Message(prog.name).add(": error in dokey ").addnum(result).add("\n"));
    }
    return table;
}

} // namespace vemda
