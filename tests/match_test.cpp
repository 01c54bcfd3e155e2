// SPDX-License-Identifier: MIT
#include "quarn/match.h"
#include "tests/kit/gen.h"
#include "tests/ref/pattern.h"

#include "common/cmdline.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vemda;
using namespace vemda::quarn;

namespace {

std::string compile(const std::string& text, PatSlot pat)
{
    EXPECT_EQ(patcomp(text.c_str(), pat), 1) << text;
    return text;
}

std::string fatal(void (*what)())
{
    try {
        what();
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 255);
        return std::string(e.message.text());
    }
    return "returned";
}

} // namespace

TEST(Match, Verdicts)
{
    struct {
        std::string pattern;
        std::string line;
        int found;
    } cases[] = {
        {"abc", "xxabcxx\n", 1},
        {"^abc", "abc\n", 1},
        {"^abc", "xabc\n", 0},
        {"abc$", "xabc\n", 1},
        {"abc$", "xabc\n&more\n", 1},
        {"abc$", "abc", 0},
        {"^$", "\n", 1},
        {"^$", "\n&x\n", 1},
        {"^$", "x\n", 0},
        {"$", "x\n", 1},
        {"$", "x", 0},
        {"^", "x", 1},
        {"^", "", 0},
        {"", "x", 1},
        {"", "", 0},
        {"x*", "abc", 1},
        {"x*", "", 0},
        {"a*b", "aaab", 1},
        {"a*b", "aaac", 0},
        {"a*a", "aa", 1},
        {"a*a", "b", 0},
        {"a?&", "a\n&c", 0},
        {"a\\n&", "a\n&c", 1},
        {"[^x]", "\n", 0},
        {"[^x]", "x\ny", 1},
        {"[\\n]", "\n", 1},
        {"[]", "abc\n", 0},
        {"[^]", "\n\n", 0},
        {"[^]", "\na", 1},
        {"?", "\n", 0},
        {"\\r", "a\n", 0},
        {"a$b", "a$b", 1},
        {"^^", "^x", 1},
        {"^^", "x^", 0},
        {"x^", "x^", 1},
        {"$$", "$\n", 1},
        {"$$", "$", 0},
        {"**", "a", 1},
        {"[0-9][0-9]*", "ab7c", 1},
        {"[0-9][0-9]*", "abc", 0},
        {"b[0-9]*c$", "b12c\n", 1},
        {"b[0-9]*c$", "b12xc\n", 0},
        {"^a*$", "aaa\n", 1},
        {"^a*$", "aab\n", 0},
        {"\xe9*\xff", "\xe9\xe9\xff", 1},
        {"[\x80-\x85]", "-", 1},
        {"[\x80-\x85]", "\x81", 0},
        {"[0-zA-Za-z!]", "!", 1},
        {"[0-zA-Za-z!]", "\xff", 0},
        {"[^0-zA-Za-z!]", "\xff", 1},
        {"[^0-zA-Za-z!]", "\n", 0},
        {"[^0-zA-Za-z!]", "q", 0},
    };
    for (const auto& c : cases) {
        PatSlot pat;
        compile(c.pattern, pat);
        EXPECT_EQ(findpat(c.line.c_str(), pat), c.found) << c.pattern << " / " << c.line;
        EXPECT_EQ(ref::findpat(c.pattern, c.line, false), c.found) << c.pattern << " / " << c.line;
    }
}

TEST(Match, LiteralsAtEveryPlaceOfARecord)
{
    // A pattern of literals alone is searched for as a byte string: the
    // literal whole, or all of it but one byte, at every place of Records of
    // every length around the 16 places the search takes at a time.
    for (std::string literal : {"q", "qz", "the", "abcdefghijklmnopqrs"}) {
        PatSlot pat;
        compile(literal, pat);
        Matcher m(pat, false);
        for (size_t wrong = 0; wrong <= literal.size(); ++wrong) {
            std::string put = literal;
            if (wrong < put.size())
                put[wrong] = '!';
            for (size_t len = put.size(); len < 50; ++len)
                for (size_t at = 0; at + put.size() <= len; ++at) {
                    std::string line(len, 'x');
                    line.replace(at, put.size(), put);
                    ASSERT_EQ(m.findpat(line), wrong == literal.size() ? 1 : 0) << literal << " / " << line;
                }
        }
    }
}

TEST(Match, FoldTakesEachByteAsItsUpperCase)
{
    struct {
        std::string pattern;  // already folded, as the driver folds it
        std::string line;
        int found;
    } cases[] = {
        {"ABC", "xaBcx", 1}, {"[A-C]*D", "abd", 1}, {"[^A]", "a", 0}, {"\\N", "\n", 1},
        {"A", "\xc1", 0},    {"\xe1", "\xc1", 0},   {"[a]", "a", 0},  {"_", "\x7f", 0},
    };
    for (const auto& c : cases) {
        PatSlot pat;
        compile(c.pattern, pat);
        Matcher m(pat, true);
        EXPECT_EQ(m.findpat(c.line), c.found) << c.pattern << " / " << c.line;
        EXPECT_EQ(ref::findpat(c.pattern, ref::folded(c.line), false), c.found) << c.pattern << " / " << c.line;
    }
}

TEST(Match, SameVerdictsAsThePatternRules)
{
    // Pieces of pattern text and of records, chosen to meet each other often;
    // big classes and letters of both cases so that some texts outgrow the
    // slot, and some only when folded (or only when not).
    const std::string patpieces[] = {"a", "b", "A", "?", "*", "*", "^", "$", "[ab]", "[^a]", "[a-c]", "[^\\n]",
                                     "\\n", "\\", "-", "[", "]", "\xe9", "[\xe9-\xff]", "[A-b]", "&", "[]",
                                     "[^]", "[0-9]", "7", "[a-]", "\\*", "\\s", "\\S", "[0-z]", "[a-Z]", "z", "Z"};
    const std::string linepieces[] = {"a", "b", "A", "B", "c", "\n", "&", " ", "\xe9", "\xff", "-", "7", "*",
                                      "^", "$", "[", "\\", "_", "aa", "ab", "z", "Z"};
    Gen gen(12345);
    auto pick = [&](const auto& arr) -> const std::string& { return arr[gen.below(std::size(arr))]; };
    int compared = 0;
    for (int trial = 0; trial < 30000; ++trial) {
        std::string text;
        size_t pieces = gen.below(10);
        for (size_t k = 0; k < pieces; ++k)
            text += pick(patpieces);
        PatSlot pat, fpat;
        bool legal = patcomp(text.c_str(), pat) == 1;
        bool flegal = patcomp(ref::folded(text).c_str(), fpat) == 1;
        ASSERT_EQ(legal, ref::legal(text, false)) << "pattern '" << text << "'";
        ASSERT_EQ(flegal, ref::legal(text, true)) << "folded pattern '" << text << "'";
        std::optional<Matcher> m, fm;
        if (legal)
            m.emplace(pat, false);
        if (flegal)
            fm.emplace(fpat, true);
        for (int r = 0; r < 12 && (legal || flegal); ++r) {
            std::string line;
            size_t n = gen.below(15);
            for (size_t k = 0; k < n; ++k)
                line += pick(linepieces);
            if (legal) {
                ASSERT_EQ(m->findpat(line), ref::findpat(text, line, false))
                    << "pattern '" << text << "' line '" << line << "'";
                ++compared;
            }
            if (flegal) {
                ASSERT_EQ(fm->findpat(line), ref::findpat(text, line, true))
                    << "folded pattern '" << text << "' line '" << line << "'";
            }
        }
    }
    EXPECT_GT(compared, 100000);  // the generator must yield mostly legal patterns
}

namespace {

// "a" 14 characters from the end of a run of "a" and "b", then "c": 2^14
// sets of positions, more than the automaton's cache holds, so that it
// starts again while it runs.
std::string manystates()
{
    std::string text = "[ab]*a";
    for (int k = 0; k < 13; ++k)
        text += "[ab]";
    return text + "c";
}

} // namespace

TEST(Match, ManyStatesStillAgree)
{
    std::string text = manystates();
    PatSlot pat;
    compile(text, pat);
    Matcher m(pat, false);
    Gen gen(7);
    for (int r = 0; r < 200; ++r) {
        std::string line;
        for (int k = 0; k < 400; ++k)
            line += "ab"[gen.below(2)];
        if (r % 3 == 0)
            line[100 + gen.below(250)] = 'c';
        ASSERT_EQ(m.findpat(line), ref::findpat(text, line, false)) << line;
    }
}

TEST(Match, LineWalkStopsWhereEachLineIsDecided)
{
    // The line automaton over many lines, as a whole-buffer search walks it,
    // while it outgrows its cache and starts again: each line's verdict must
    // be the Record's own.
    std::string text = manystates();
    PatSlot pat;
    compile(text, pat);
    PatNfa nfa = buildnfa(pat, false);
    Dfa dfa(nfa, true);
    Gen gen(8);
    std::vector<std::string> lines;
    std::string buf;
    for (int r = 0; r < 300; ++r) {
        std::string line;
        for (size_t k = 0, n = 1 + gen.below(300); k < n; ++k)
            line += "ab"[gen.below(2)];
        if (r % 3 == 0)
            line[gen.below(line.size())] = 'c';
        lines.push_back(line + "\n");
        buf += lines.back();
    }
    const char* p = buf.data();
    const char* const end = p + buf.size();
    int matched = 0;
    for (const std::string& line : lines) {
        int32_t s = Dfa::LINEEND;
        const char* stop = dfa.walk(s, p, end);
        ASSERT_LT(stop, p + line.size()) << "no verdict by the line's newline: " << line;
        int want = ref::findpat(text, line, false);
        ASSERT_EQ(s == Dfa::MATCH, want == 1) << line;
        matched += want;
        if (s == Dfa::LINEEND) {
            ASSERT_EQ(stop, p + line.size() - 1) << "a line ends at its newline: " << line;
        }
        p += line.size();
    }
    EXPECT_GT(matched, 0);  // the generator must yield lines of both verdicts
}

TEST(Match, ClosuresDoNotMultiplyTheCost)
{
    // Backtracking would try every split of the run among the closures.
    PatSlot pat;
    compile("a*a*a*a*a*a*a*a*a*a*a*a*b", pat);
    Matcher m(pat, false);
    std::string line(2046, 'a');
    EXPECT_EQ(m.findpat(line + "\n"), 0);
    EXPECT_EQ(m.findpat(line + "b"), 1);
}

TEST(Match, ClassesAndAnchorsTakeWhatTheyShould)
{
    PatSlot pat;
    compile("[abc]", pat);
    EXPECT_EQ(inclass('a', pat, 1), 1);
    EXPECT_EQ(inclass('c', pat, 1), 1);
    EXPECT_EQ(inclass('d', pat, 1), 0);
    EXPECT_EQ(patsize(pat, 0), 5);
    compile("[]", pat);
    EXPECT_EQ(inclass('\0', pat, 1), 0);
    compile("^a$", pat);
    EXPECT_EQ(patsize(pat, 0), 1);
    EXPECT_EQ(patsize(pat, 1), 2);
    int pos = 1;
    EXPECT_EQ(omatch("xa\n", pos, pat, 0), 0);  // "^" holds only at position 0
    pos = 2;
    EXPECT_EQ(omatch("xa\n", pos, pat, 3), 1);  // "$" consumes nothing
    EXPECT_EQ(pos, 2);
    pos = 1;
    EXPECT_EQ(omatch("xa\n", pos, pat, 1), 1);
    EXPECT_EQ(pos, 2);
}

TEST(Match, CorruptPatternsCannotHappen)
{
    EXPECT_EQ(fatal([] {
                  const uint8_t bad[] = {'x', 0};
                  patsize(bad, 0);
              }),
              "in patsize: can't happen");
    EXPECT_EQ(fatal([] {
                  const uint8_t bad[] = {'*', 0};
                  int pos = 0;
                  omatch("a", pos, bad, 0);
              }),
              "in omatch: can't happen");
    EXPECT_EQ(fatal([] {
                  const uint8_t bad[] = {'c', 'a', 'Q', 0};
                  Matcher m(bad, false);
              }),
              "in omatch: can't happen");
    // The end of the line is tested before the code.
    const uint8_t bad[] = {'Q', 0};
    int pos = 0;
    EXPECT_EQ(omatch("", pos, bad, 0), 0);
}
