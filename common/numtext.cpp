// SPDX-License-Identifier: MIT
#include "common/numtext.h"

#include "common/bytes.h"

namespace vemda {

// Gathers the digits with their sign already applied, so lo is reached without negating a value
// that may not fit.
int64_t numtext(const char* text, int64_t lo, int64_t hi)
{
    const char* p = text;
    while (isspace_ascii(*p))
        ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    int64_t value = 0;
    for (; isdigit_ascii(*p); ++p) {
        int digit = *p - '0';
        if (negative) {
            // With lo -128 and value -12, digit 9 gives -119 / 10 = -11, and -12 is below that:
            // lo.
            value = value < (lo + digit) / 10 ? lo : value * 10 - digit;
        } else {
            value = value > (hi - digit) / 10 ? hi : value * 10 + digit;
        }
    }
    return value < lo ? lo : value > hi ? hi : value;
}

} // namespace vemda
