// SPDX-License-Identifier: MIT
#include "common/bytes.h"
#include "tests/kit/gen.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace vemda;

namespace {

// Checks the helpers that classify, fold and load bytes against plain models, mostly over all 256
// byte values. The alphabets line up by index, so a letter's place in LOWER finds its capital in
// UPPER. foldchar is tested alone first and then serves as the model for foldword, so an error in
// it can show in both tests.
constexpr std::string_view UPPER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view LOWER = "abcdefghijklmnopqrstuvwxyz";

// A view made from a literal stops before the terminator, so '\0' is in none of the sets.
bool in(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

TEST(Bytes, ClassesOfEveryByte)
{
    // The C locale's classes, spelt out; no byte above 127 is in any.
    for (int v = 0; v < 256; ++v) {
        char c = static_cast<char>(v);
        SCOPED_TRACE(v);
        EXPECT_EQ(isspace_ascii(c), in(std::string_view(" \t\n\v\f\r"), c));
        EXPECT_EQ(isdigit_ascii(c), in("0123456789", c));
        EXPECT_EQ(islower_ascii(c), in(LOWER, c));
        EXPECT_EQ(isupper_ascii(c), in(UPPER, c));
        EXPECT_EQ(isalnum_ascii(c), in(LOWER, c) || in(UPPER, c) || in("0123456789", c));
    }
}

TEST(Bytes, FoldcharMakesOnlyLowerCaseLettersUpper)
{
    for (int v = 0; v < 256; ++v) {
        char c = static_cast<char>(v);
        size_t letter = LOWER.find(c);
        EXPECT_EQ(foldchar(c), letter == std::string_view::npos ? c : UPPER[letter]) << v;
    }
}

TEST(Bytes, FoldwordFoldsEachByteOnItsOwn)
{
    // Every byte value at every place of the word, among neighbours that
    // would show a carry or a borrow crossing into them.
    Gen gen(5);
    const uint64_t backgrounds[] = {0, ~uint64_t{0}, bytewise('a'), bytewise('z'), bytewise(0x7f), gen.next(), gen.next()};
    for (uint64_t background : backgrounds)
        for (int place = 0; place < 8; ++place)
            for (int v = 0; v < 256; ++v) {
                char word[8];
                // Byte k takes bits 8k to 8k + 7, lowest byte first, the order in which load64le
                // puts them back together.
                for (int k = 0; k < 8; ++k)
                    word[k] = static_cast<char>(background >> (8 * k));
                word[place] = static_cast<char>(v);
                char folded[8];
                for (int k = 0; k < 8; ++k)
                    folded[k] = foldchar(word[k]);
                ASSERT_EQ(foldword(load64le(word)), load64le(folded)) << "byte " << v << " at " << place;
            }
}

TEST(Bytes, SbyteReadsTheHighHalfAsNegative)
{
    // A byte above 127 reads as its value less 256: 0xfe gives 254 - 256 = -2.
    struct {
        char c;
        int value;
    } cases[] = {{'\0', 0}, {'A', 65}, {'\x7f', 127}, {'\x80', -128}, {'\xfe', -2}, {'\xff', -1}};
    for (const auto& c : cases)
        EXPECT_EQ(sbyte(c.c), c.value);
}

TEST(Bytes, Load64leTakesTheFirstByteLowestAtAnyAddress)
{
    // Nine bytes, so the second load, which starts one byte further on, still ends inside the
    // array.
    const char bytes[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x09";
    EXPECT_EQ(load64le(bytes), 0x0807060504030201u);
    EXPECT_EQ(load64le(bytes + 1), 0x0908070605040302u);
}

TEST(Bytes, FirstbyteIsTheFirstMarkedByteInMemoryOrder)
{
    // Two words that differ first at place k, whatever differs after it.
    for (int k = 0; k < 8; ++k)
        for (int bit = 0; bit < 8; ++bit) {
            char a[8] = {'s', 'a', 'm', 'e', 's', 'a', 'm', 'e'};
            char b[8];
            std::copy(a, a + 8, b);
            b[k] = static_cast<char>(b[k] ^ (1 << bit));
            // These bytes differ from the letters in a, so a search from the wrong end would
            // answer 7 for every k.
            for (int later = k + 1; later < 8; ++later)
                b[later] = '\xff';
            EXPECT_EQ(firstbyte(load64le(a) ^ load64le(b)), static_cast<size_t>(k)) << k << " bit " << bit;
        }
}

} // namespace
