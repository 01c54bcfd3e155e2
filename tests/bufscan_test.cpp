// SPDX-License-Identifier: MIT
#include "quarn/bufscan.h"
#include "tests/kit/gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vemda::quarn;

namespace {

TEST(Bufscan, NeedleFindsTheFirstPlaceAPlainSearchFinds)
{
    // Both ways of testing many places at once, and the way from one rare
    // byte to the next ("z"), near the ends and with hits in the same block.
    Gen gen(3);
    auto any = [&](size_t n) { return gen.below(n); };
    const std::string alphabet = "eeetthhzZE \n";
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<Needle::Pos> pos;
        std::string lower;
        for (size_t k = 0, m = 1 + any(5); k < m; ++k) {
            char c = alphabet[any(alphabet.size())];
            bool caseless = c >= 'a' && c <= 'z' && any(3) == 0;
            pos.push_back({static_cast<uint8_t>(c), caseless});
            lower += c;
        }
        std::string text;
        for (size_t k = 0, n = any(300); k < n; ++k)
            text += alphabet[any(alphabet.size())];
        auto matches = [&](size_t at) {
            for (size_t k = 0; k < pos.size(); ++k) {
                char c = text[at + k];
                if (pos[k].caseless ? (c | 0x20) != lower[k] : c != lower[k])
                    return false;
            }
            return true;
        };
        size_t want = text.size();
        for (size_t at = 0; at + pos.size() <= text.size() && want == text.size(); ++at)
            if (matches(at))
                want = at;
        size_t from = any(text.size() + 1);
        size_t wantfrom = text.size();
        for (size_t at = from; at + pos.size() <= text.size() && wantfrom == text.size(); ++at)
            if (matches(at))
                wantfrom = at;
        for (bool wide : {false, true}) {
            Needle needle(pos, wide);
            const char* b = text.data();
            const char* e = b + text.size();
            EXPECT_EQ(needle.find(b, e) - b, static_cast<ptrdiff_t>(want)) << "'" << lower << "' in '" << text << "'";
            EXPECT_EQ(needle.find(b + from, e) - b, static_cast<ptrdiff_t>(wantfrom)) << lower << " from " << from;
        }
    }
}

TEST(Bufscan, CountnlCountsEveryNewline)
{
    // All newlines fill every byte lane to its limit between two sums; the
    // lengths straddle a vector and the 255 vectors a sum covers, and the
    // counts start at every offset of a vector.
    Gen gen(11);
    for (const std::string& fill : {std::string(1, '\n'), std::string("a\nbc\n\n\x8a")}) {
        for (size_t n : {0u, 1u, 15u, 16u, 17u, 4079u, 4080u, 4081u, 8160u, 8177u, 20000u}) {
            std::string text;
            while (text.size() < n + 16)
                text += fill;
            for (size_t from : {0u, 1u, 7u, 15u}) {
                size_t want = 0;
                for (size_t i = from; i < from + n; ++i)
                    want += text[i] == '\n';
                EXPECT_EQ(countnl(text.data() + from, n), want) << n << " bytes from " << from;
            }
        }
    }
    for (int trial = 0; trial < 200; ++trial) {
        std::string text = randombytes(gen.below(10000), gen.next());
        EXPECT_EQ(countnl(text.data(), text.size()), static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    }
}

} // namespace
