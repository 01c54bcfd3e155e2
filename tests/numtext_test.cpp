// SPDX-License-Identifier: MIT
#include "common/numtext.h"
#include "tests/kit/gen.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

using namespace vemda;

namespace {

std::string formatted(int64_t n, int width)
{
    // The buffer takes the longest number or the whole width, whichever is greater. A negative
    // width counts as 0 here, since cast to size_t it would ask for a huge string.
    std::string text(std::max<size_t>(NUMTEXTMAX, static_cast<size_t>(std::max(width, 0))), '#');
    char* end = formatnum(text.data(), n, width);
    text.resize(static_cast<size_t>(end - text.data()));
    return text;
}

TEST(Numtext, FormatnumIsPrintfZeroPadded)
{
    // printf's "%0*d" is the rule: the sign counts in the width, the zeros
    // go after it, and a width the number fills adds nothing.
    Gen gen(11);
    std::vector<int64_t> values = {0, 1, -1, 9, 10, -10, 99, 100, 9999, -999, -1000, INT32_MAX, INT32_MIN,
                                   INT64_MAX, INT64_MIN, INT64_MIN + 1};
    // Shifting right by 0 to 63 bits keeps the sign and spreads the values over all magnitudes;
    // unshifted, nearly all would have 18 or 19 digits.
    for (int k = 0; k < 2000; ++k)
        values.push_back(static_cast<int64_t>(gen.next()) >> gen.below(64));
    for (int64_t n : values)
        for (int width : {0, 1, 2, 4, 5, 19, 20, 21, 30}) {
            // The widest case is 30 characters and a NUL, so snprintf never cuts the text.
            char want[64];
            std::snprintf(want, sizeof want, "%0*" PRId64, width, n);
            ASSERT_EQ(formatted(n, width), want) << n << " width " << width;
        }
}

TEST(Numtext, FormatnumTheLongestNumberFitsItsRoom)
{
    // A minus sign and 19 digits make 20 characters, which NUMTEXTMAX must equal exactly.
    EXPECT_EQ(formatted(INT64_MIN, 0).size(), NUMTEXTMAX);
    EXPECT_EQ(formatted(INT64_MIN, 0), "-9223372036854775808");
}

TEST(Numtext, NumtextReadsBackWhatItWrites)
{
    Gen gen(12);
    for (int k = 0; k < 2000; ++k) {
        auto n = static_cast<int64_t>(gen.next()) >> gen.below(64);
        // Widths up to 24 put zeros in front of the digits, which must not change the value read
        // back.
        std::string text = formatted(n, static_cast<int>(gen.below(25)));
        EXPECT_EQ(numtext(text.c_str(), INT64_MIN, INT64_MAX), n) << text;
    }
}

} // namespace
