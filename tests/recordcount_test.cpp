// SPDX-License-Identifier: MIT
#include "quarn/recordcount.h"
#include "tests/kit/gen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace vemda::quarn;

namespace {

// The continued-line reader's rule: a Record ends at a newline, or once it
// holds 134 characters.
size_t records(std::string_view text)
{
    size_t count = 0, held = 0;
    for (char c : text) {
        if (held == 0)
            ++count;
        ++held;
        if (c == '\n' || held == 134)
            held = 0;
    }
    return count;
}

TEST(Recordcount, CountsOneRecordAPiece)
{
    // Short lines, lines about a piece long, and lines of many pieces, at
    // every offset of a 64-byte block, ending at a newline or inside a line.
    Gen gen(11);
    for (const std::string& fill : {std::string(1, '\n'), std::string("a\nbc\n\n\x8a"), std::string(133, 'x') + '\n',
                                    std::string(134, 'y') + '\n', std::string(300, 'z') + '\n' + std::string(70, 'w') + '\n'}) {
        for (size_t n : {0u, 1u, 63u, 64u, 65u, 133u, 134u, 135u, 268u, 269u, 4081u, 20000u}) {
            std::string text;
            while (text.size() < n + 64)
                text += fill;
            for (size_t from : {0u, 1u, 7u, 63u})
                for (bool wide : {false, true}) {
                    std::string_view stretch(text.data() + from, n);
                    EXPECT_EQ(countrecords(stretch.data(), n, wide), records(stretch)) << n << " bytes from " << from;
                }
        }
    }
    // Lines of every length, a long one now and then.
    for (int trial = 0; trial < 300; ++trial) {
        std::string text;
        size_t n = gen.below(10000);
        while (text.size() < n) {
            size_t len = gen.chance(20) ? gen.below(700) : gen.below(140);
            text += std::string(len, 'a') + '\n';
        }
        text.resize(n);
        for (bool wide : {false, true})
            EXPECT_EQ(countrecords(text.data(), text.size(), wide), records(text)) << (wide ? "wide" : "narrow");
    }
}

} // namespace
