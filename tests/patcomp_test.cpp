// SPDX-License-Identifier: MIT
#include "quarn/patcomp.h"
#include "tests/ref/pattern.h"

#include <gtest/gtest.h>

#include <string>

using namespace vemda;
using namespace vemda::quarn;

namespace {

// The whole slot after compiling text into one filled with 0xEE.
std::string compiled(const std::string& text, int* ok)
{
    PatSlot pat;
    // The fill makes a missing terminator show: a byte patcomp never wrote reads 0xEE, not a zero
    // that happened to lie there.
    std::fill(std::begin(pat), std::end(pat), 0xEE);
    *ok = patcomp(text.c_str(), pat);
    // The length is given because an empty class holds a zero count byte, where a string built
    // from the pointer alone would end early.
    return std::string(reinterpret_cast<const char*>(pat), PATBYTES);
}

std::string cls(char code, const std::string& members)
{
    // A class compiles to its code, one byte for the member count, then the members. The count may
    // pass 127, so it reads right only as an unsigned byte.
    return std::string(1, code) + static_cast<char>(members.size()) + members;
}

std::string lits(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += std::string("c") + c;
    return out;
}

std::string range(char a, char b)
{
    std::string s;
    // An int counter can step past b even when b is the largest char, so the loop ends.
    for (int c = a; c <= b; ++c)
        s += static_cast<char>(c);
    return s;
}

const std::string Z(1, '\0');

// s with its terminator (built by appending: g++ 12 misreads some concatenations).
std::string term(std::string s)
{
    s += '\0';
    return s;
}

std::string bracket(const std::string& inner)
{
    std::string s = "[";
    s += inner;
    s += ']';
    return s;
}

} // namespace

TEST(Patcomp, CompiledBytes)
{
    // A closure's star goes before the element it repeats: "ab*c" gives ca, then * and cb, then
    // cc. An anchor counts only in its place, ^ first and $ last; elsewhere it is a literal. In
    // "[a-c-e]" the second range goes on from c, giving abcde. A range starts from the character
    // just before the hyphen in the text, so "[\n-p]" holds a newline, then o and p counted on
    // from the letter n.
    struct {
        std::string text;
        std::string bytes;  // terminator included
    } cases[] = {
        {"", Z},
        {"*", "c*" + Z},
        {"**", "*c*" + Z},
        {"^^", "^c^" + Z},
        {"x^", "cxc^" + Z},
        {"$", "$" + Z},
        {"$$", "c$$" + Z},
        {"a$b", "cac$cb" + Z},
        {"a*", "*ca" + Z},
        {"^a?", "^ca?" + Z},
        {"^", "^" + Z},
        {"?*", "*?" + Z},
        {"ab*c", "ca*cbcc" + Z},
        {"[a-e]", cls('[', "abcde") + Z},
        {"[^a-e]", cls('!', "abcde") + Z},
        {"[e-a]", cls('[', "e-a") + Z},
        {"[a-]", cls('[', "a-") + Z},
        {"[-a]", cls('[', "-a") + Z},
        {"[a-a]", cls('[', "a") + Z},
        {"[a-c-e]", cls('[', "abcde") + Z},
        {"[0-z]", cls('[', range('0', 'z')) + Z},
        {"[A-z]", cls('[', range('A', 'z')) + Z},
        {"[]", cls('[', "") + Z},
        {"[]a]", cls('[', "") + "cac]" + Z},
        {"[^]", cls('!', "") + Z},
        {"[a^]", cls('[', "a^") + Z},
        {"[?*[$]", cls('[', "?*[$") + Z},
        {"[\\]]", cls('[', "]") + Z},
        {"[\\n-p]", cls('[', "\nop") + Z},
        {"[a-\\n]", cls('[', "a-\n") + Z},
        {"[\x80-\x85]", cls('[', "\x80-\x85") + Z},
        {"[+-/]", cls('[', "+-/") + Z},
        {"[a-b]*", std::string("*").append(cls('[', "ab")) + Z},
        {"x[ab]*y", std::string("cx*").append(cls('[', "ab")) + "cy" + Z},
        {"\\", "c\\" + Z},
        {"a\\", "cac\\" + Z},
        {"\\*", "c*" + Z},
        {"\\**", "*c*" + Z},
        {"\\x", "cx" + Z},
        {"\\n\\N\\t\\T\\b\\B\\r\\R", lits("\n\n\t\t\b\b\r\r") + Z},
        {"\\f\\F\\p\\P\\q\\Q\\s\\S\\e\\E", lits("\f\f##\"\"  \x1b\x1b") + Z},
        {"\\^a", "c^ca" + Z},
        {"a\\$", "cac$" + Z},
        {"\\[", "c[" + Z},
        {"-x", "c-cx" + Z},
        {std::string(67, 'a'), lits(std::string(67, 'a')) + Z},
        {std::string(134, '?'), term(std::string(134, '?'))},
        {"[0-zA-Za-z!]", cls('[', range('0', 'z') + range('A', 'Z') + range('a', 'z') + "!") + Z},
    };
    for (const auto& c : cases) {
        int ok = 0;
        std::string got = compiled(c.text, &ok);
        EXPECT_EQ(ok, 1) << c.text;
        // Only the expected length is compared, as the bytes after the terminator are still fill.
        EXPECT_EQ(got.substr(0, c.bytes.size()), c.bytes) << c.text;
        EXPECT_TRUE(ref::legal(c.text, false)) << c.text;
    }
}

TEST(Patcomp, IllegalPatterns)
{
    // A star may follow neither an anchor nor another closure, though in "**" the first is a
    // literal. The size cases pass 135 bytes with the terminator: 68 literals need 2 * 68 + 1 =
    // 137, and "[0-z0-z]" has 150 members because repeats are kept.
    const std::string illegal[] = {
        "***", "a**", "^*", "[abc", "[", "[^", "[a\\", "[a-", "ab[c-", std::string(68, 'a'),
        std::string(135, '?'), "[0-z0-z]", std::string(66, 'a') + "a*b",
        // A long argument is compiled whole: too big however it starts.
        bracket(std::string(200, 'a')),
    };
    for (const std::string& text : illegal) {
        PatSlot pat;
        EXPECT_EQ(patcomp(text.c_str(), pat), 0) << text;
        EXPECT_FALSE(ref::legal(text, false)) << text;
    }
}

TEST(Patcomp, CapacityEdges)
{
    // 66 literals and a closure over the last: 133 bytes + closure + terminator.
    PatSlot pat;
    EXPECT_EQ(patcomp((std::string(66, 'a') + "*").c_str(), pat), 1);
    EXPECT_TRUE(ref::legal(std::string(66, 'a') + "*", false));
    // The 65 literals before the closure take bytes 0 to 129, so the star lands at 130 and its
    // literal at 131 and 132.
    EXPECT_EQ(pat[130], '*');
    EXPECT_EQ(pat[131], 'c');
    EXPECT_EQ(pat[133], 0);
    // A long argument whose compiled form fits is legal.
    std::string many = "[";
    // Each "a-a" adds a single a, so 152 characters of text shrink to 50 members and the
    // terminator falls at 2 + 50.
    for (int k = 0; k < 50; ++k)
        many += "a-a";
    many += "]";
    ASSERT_GT(many.size(), 135u);
    EXPECT_EQ(patcomp(many.c_str(), pat), 1);
    EXPECT_TRUE(ref::legal(many, false));
    EXPECT_EQ(pat[1], 50);
    EXPECT_EQ(pat[52], 0);
    // A class with 132 members fills the slot exactly with its terminator.
    std::string full = bracket(std::string(133, 'q'));
    // Code, count and 133 members take all 135 bytes and leave none for the terminator.
    EXPECT_EQ(patcomp(full.c_str(), pat), 0);
    EXPECT_FALSE(ref::legal(full, false));
    full = bracket(std::string(132, 'q'));
    EXPECT_EQ(patcomp(full.c_str(), pat), 1);
    EXPECT_TRUE(ref::legal(full, false));
    EXPECT_EQ(pat[1], 132);
    EXPECT_EQ(pat[134], 0);
}

TEST(Patcomp, PataddPatbuildAndEsccharStopWhereTheyShould)
{
    PatSlot pat{};
    int j = PATBYTES - 1;
    EXPECT_EQ(patadd('x', pat, j, PATBYTES), 1);
    EXPECT_EQ(j, PATBYTES);
    // A refused byte leaves j where it was.
    EXPECT_EQ(patadd('y', pat, j, PATBYTES), 0);
    EXPECT_EQ(j, PATBYTES);

    // patbuild stops at its delimiter and reports where.
    EXPECT_EQ(patbuild("ab/cd", 0, '/', pat), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pat), 5), "cacb" + Z);
    // Anchors are judged from the start index and the delimiter, not the ends of the string: ^ at
    // 2 and $ just before the slash both count.
    EXPECT_EQ(patbuild("xx^a$/", 2, '/', pat), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pat), 4), "^ca$");

    int i = 0;
    EXPECT_EQ(escchar("\\", i), '\\');
    EXPECT_EQ(i, 0);
    // escchar leaves i on the last character it used, so this call starts at 0 and ends on the s.
    EXPECT_EQ(escchar("\\s", i), ' ');
    EXPECT_EQ(i, 1);
    i = 0;
    EXPECT_EQ(escchar("q", i), 'q');
    EXPECT_EQ(i, 0);

    // getclass stops on the closing bracket, or the NUL when there is none.
    j = 0;
    i = 1;
    EXPECT_EQ(getclass("x[ab]y", i, pat, j), 1);
    EXPECT_EQ(i, 4);
    EXPECT_EQ(j, 4);
    j = 0;
    i = 0;
    EXPECT_EQ(getclass("[ab", i, pat, j), 0);
    EXPECT_EQ(i, 3);

    // putstar moves the element up; in a full slot the last byte is dropped.
    uint8_t small[PATBYTES] = {'c', 'a', 'c', 'b'};
    j = 4;
    putstar(small, j, 2);
    EXPECT_EQ(j, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 5), "ca*cb");
    uint8_t full[PATBYTES];
    std::fill(std::begin(full), std::end(full), 'x');
    j = PATBYTES;
    putstar(full, j, PATBYTES - 2);
    // j counts the dropped byte too, so it ends past PATBYTES and shows that the slot overflowed.
    EXPECT_EQ(j, PATBYTES + 1);
    EXPECT_EQ(full[PATBYTES - 2], '*');
    EXPECT_EQ(full[PATBYTES - 1], 'x');
}
