// SPDX-License-Identifier: MIT
#include "arvel/order.h"
#include "arvel/store.h"
#include "common/bytes.h"
#include "tests/kit/gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace vemda;
using namespace vemda::arvel;

namespace {

// Builds a key table from (first, last) column pairs, counted from 1. A pair's place in the list
// is its rank: a later one matters only when those before it tie. The list may hold at most
// MAXKEYS pairs.
RangeTable ranges(std::initializer_list<std::pair<int16_t, int16_t>> list)
{
    RangeTable t;
    // Slots that the list does not fill keep -1 in both fields, which marks them as unused, so a
    // short list is not followed by stray ranges.
    for (int i = 0; i < MAXKEYS; ++i)
        t.kstart[i] = t.kend[i] = -1;
    int i = 0;
    for (auto [s, e] : list) {
        t.kstart[i] = s;
        t.kend[i] = e;
        ++i;
    }
    return t;
}

// Reduces a comparison to -1, 0 or 1, for checks where only the direction is fixed and not the
// size of the result.
int sign(int v) { return (v > 0) - (v < 0); }

// Records as arvel holds them, readable in words past their NUL.
class Stored {
public:
    // Tests keep the returned pointers while they add more records, so a record must stay where it
    // is for as long as this object lives.
    const char* operator()(const std::string& rec) { return store_.add(rec.data(), rec.size()); }

private:
    RecordStore store_;
};

TEST(Order, LinecmpSignedBytesAndEnds)
{
    // The expected values are exact differences, not just signs. Bytes count as signed, so "\x80"
    // against "a" gives -128 - 97 = -225, which no longer fits in eight bits. The result is also
    // not symmetric: "a" and "a\xff" give -1 whichever of them comes first.
    struct {
        std::string a, b;
        bool fold;
        int want;
    } cases[] = {
        {"a\n", "b\n", false, 'a' - 'b'},
        {"b\n", "a\n", false, 'b' - 'a'},
        {"abc\n", "abc\n", false, 0},
        {"", "", false, 0},
        {"Z\n", "a\n", false, 'Z' - 'a'},
        {"ab", "abc", false, -1},      // a ends first: -1 whatever b holds
        {"a", "a\xff", false, -1},
        {"abc", "ab", false, 'c'},     // b ends first: a's next byte
        {"a\xff", "a", false, -1},     // ... taken as signed
        {"a\n", "ab\n", false, '\n' - 'b'},
        {"\x80", "a", false, -128 - 'a'},
        {"a", "\x80", false, 'a' + 128},
        {"\xff", "\x80", false, -1 + 128},
        {"\x01", "\xff", false, 1 + 1},
        {"abc\n", "ABC\n", true, 0},
        {"abc\n", "ABC\n", false, 'a' - 'A'},
        {"a", "_", true, 'A' - '_'},   // folded, a lower-case letter sorts as its upper-case form
        {"a", "_", false, 'a' - '_'},
        {"\xe1", "\xc1", true, -31 + 63},  // bytes above 127 are not folded
        {"{", "[", true, '{' - '['},
    };
    Stored rec;
    for (const auto& c : cases)
        EXPECT_EQ(linecmp(rec(c.a), rec(c.b), c.fold), c.want) << c.a << " / " << c.b << " fold " << c.fold;
}

TEST(Order, LinecmpEveryPositionInAWord)
{
    // The difference, or an end, at each offset of the first three words.
    Stored rec;
    // Offsets 0 to 23 put the deciding byte at each place of three words of eight bytes, so a
    // comparison by whole words is tried at both edges and in the middle of a word.
    for (bool fold : {false, true})
        for (size_t p = 0; p < 24; ++p) {
            std::string same = std::string("aBcDeFgHiJkLmNoPqRsTuVwX").substr(0, p);
            // Under fold the second prefix has the opposite case at every letter, so the records
            // tie up to offset p only if each byte is folded. Without fold both prefixes are the
            // same.
            std::string folded = fold ? std::string("AbCdEfGhIjKlMnOpQrStUvWx").substr(0, p) : same;
            EXPECT_EQ(linecmp(rec(same + "b\n"), rec(folded + "c\n"), fold), 'b' - 'c') << p;
            // The byte 0x90 is -112 as signed, so the result is -112 - 35 = -147; taken as
            // unsigned it would come out positive.
            EXPECT_EQ(linecmp(rec(same + "\x90"), rec(folded + "#"), fold), -112 - '#') << p;
            EXPECT_EQ(linecmp(rec(same), rec(folded + "="), fold), -1) << p;
            // Here the second record ends first and the result is the first one's next byte, 0xff,
            // which is -1 as signed. The line above gives the same -1 for the opposite case.
            EXPECT_EQ(linecmp(rec(same + "\xff"), rec(folded), fold), -1) << p;
            EXPECT_EQ(linecmp(rec(same + "="), rec(folded), fold), '=') << p;
            EXPECT_EQ(linecmp(rec(same + "\n"), rec(folded + "\n"), fold), 0) << p;
        }
    // What lies after a Record's NUL never counts.
    const char* a = rec("abc");
    // Different fillers follow the two equal records, so a word read across the NUL holds
    // differing bytes that have to be ignored.
    rec("zzzzzzzzzz");
    const char* b = rec("abc");
    rec("yyyyyyyyyy");
    EXPECT_EQ(linecmp(a, b, false), 0);
    EXPECT_EQ(linecmp(a, b, true), 0);
}

TEST(Order, KeycmpRangesInOrder)
{
    // Ranges are tried in table order and the first difference decides. With 5-6 before 1-2,
    // "zz..ab" and "aa..ab" tie on "ab", then give 'z' - 'a' = 25. A range such as 3-2 is empty
    // and always ties. Columns past a record's end count as 0, so "ab" against "ab\xff" gives 0 -
    // (-1) = 1, where a whole-line comparison gives -1.
    struct {
        RangeTable table;
        std::string a, b;
        bool fold;
        int want;
    } cases[] = {
        {ranges({{1, 3}}), "abcX\n", "abcY\n", false, 0},
        {ranges({{1, 4}}), "abcX\n", "abcY\n", false, 'X' - 'Y'},
        {ranges({{5, 6}, {1, 2}}), "zz..ab\n", "aa..ab\n", false, 'z' - 'a'},
        {ranges({{5, 6}, {1, 2}}), "zz..ab\n", "aa..ac\n", false, 'b' - 'c'},
        {ranges({{3, 2}}), "abc\n", "xyz\n", false, 0},
        {ranges({{3, 2}, {1, 1}}), "abc\n", "xyz\n", false, 'a' - 'x'},
        {ranges({{2, 2}, {2, 2}, {1, 1}}), "ab\n", "cb\n", false, 'a' - 'c'},
        {ranges({{1, 1}}), "a\n", "A\n", true, 0},
        {ranges({{1, 1}}), "a\n", "A\n", false, 'a' - 'A'},
        {ranges({{3, 3}}), "ab\n", "abc\n", false, '\n' - 'c'},
        {ranges({{4, 4}}), "ab\n", "abcd\n", false, -'d'},         // the NUL at column 4
        {ranges({{4, 9}}), "ab\n", "ab\n", false, 0},              // past both ends
        {ranges({{2048, 2048}}), "ab\n", "ab\n", false, 0},
        {ranges({{1, 3}}), "ab", "ab\xff", false, 1},              // a's 0 past its end, b's -1
        {ranges({{2, 2}}), "a\x80", "a\x7f", false, -128 - 127},
    };
    Stored rec;
    for (const auto& c : cases)
        EXPECT_EQ(keycmp(rec(c.a), rec(c.b), c.fold, c.table), c.want) << c.a << " / " << c.b;

    // The same column ten times over: equal records must tie on every entry before the result is
    // 0, while differing ones are settled by the first.
    RangeTable all = ranges({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
    EXPECT_EQ(keycmp(rec("a"), rec("a"), false, all), 0);
    EXPECT_EQ(keycmp(rec("a"), rec("b"), false, all), 'a' - 'b');
}

TEST(Order, KeycmpEveryRangeAgainstTheColumnRule)
{
    // Column p is the byte at offset p-1, or 0 from the Record's NUL on; the
    // first differing column of the range decides.
    auto column = [](const std::string& r, int p) {
        // Columns count from 1 and string offsets from 0, hence p - 1. Any column past the text
        // reads as NUL, however far out it lies.
        return p - 1 < static_cast<int>(r.size()) ? r[static_cast<size_t>(p - 1)] : '\0';
    };
    const std::string base = "The Quick brown fox jumps over";
    Stored rec;
    for (bool fold : {false, true})
        for (size_t alen : {3, 9, 17, 30})
            for (size_t diff : {0, 7, 8, 16, 26}) {  // letters, so that folding matters
                // The first record is a prefix of 3 to 30 characters while the second keeps all
                // 30, so the changed letter may lie past the end of the first, as with length 9
                // and offset 16.
                std::string a = base.substr(0, alen);
                std::string b = base;
                // Flipping bit 0x20 changes only the letter's case, so under fold this place must
                // tie. Without fold the byte becomes 0x85, or -123: at offset 7, column 8, a 'c'
                // then gives 99 + 123 = 222.
                b[diff] = fold ? static_cast<char>(b[diff] ^ 0x20) : '\x85';
                const char* pa = rec(a);
                const char* pb = rec(b);
                // Ranges are 1 to 19 columns wide and reach column 44, so some start inside both
                // records and finish beyond the end of both.
                for (int16_t from = 1; from <= 26; ++from)
                    for (int16_t to = from; to <= from + 18; ++to) {
                        int want = 0;
                        for (int p = from; p <= to && want == 0; ++p) {
                            char x = column(a, p), y = column(b, p);
                            if (fold) {
                                x = foldchar(x);
                                y = foldchar(y);
                            }
                            // Folding comes before the signed subtraction, and the loop stops at
                            // the first result that is not 0, so later columns cannot change it.
                            want = sbyte(x) - sbyte(y);
                        }
                        ASSERT_EQ(keycmp(pa, pb, fold, ranges({{from, to}})), want)
                            << a << " / " << b << " " << from << "-" << to << " fold " << fold;
                    }
            }
}

TEST(Order, KeycmpReadsNothingPastTheRecord)
{
    // Records lie back to back in the store: the bytes after a Record's NUL
    // belong to the next one and must not take part in the comparison.
    RecordStore store;
    // The length leaves out the NUL, which is column 3 of this record. Columns 4 and 5 would fall
    // on the "zz" stored next, and on "yy" for the other record, so reading on would give a
    // difference instead of 0.
    const char* a = store.add("ab", 2);
    store.add("zz", 2);
    const char* b = store.add("ab", 2);
    store.add("yy", 2);
    EXPECT_EQ(keycmp(a, b, false, ranges({{4, 5}})), 0);
    EXPECT_EQ(keycmp(a, b, false, ranges({{1, 2048}})), 0);
}

TEST(Order, NumkeyLeadingInteger)
{
    // The value wraps to 16 signed bits instead of stopping at a limit: 70000 - 65536 = 4464, and
    // 32768 becomes -32768. Twenty nines give -1, because 10^20 is a multiple of 65536. Leading
    // white space, newlines included, is skipped, but a sign must stand right before the digits.
    struct {
        std::string rec;
        int want;
    } cases[] = {
        {"42\n", 42},           {"   42 apples\n", 42}, {" \t\v\f\r\n9\n", 9}, {"-7abc\n", -7},
        {"+5\n", 5},            {"007\n", 7},           {"x12\n", 0},          {"- 5\n", 0},
        {"+-5\n", 0},           {"-\n", 0},             {"", 0},               {"\n&12\n", 0},
        {"\xa0" "9\n", 0},      {"32767\n", 32767},     {"32768\n", -32768},   {"-32768\n", -32768},
        {"-32769\n", 32767},    {"65536\n", 0},         {"70000\n", 4464},     {"-70000\n", -4464},
        {"99999999999999999999\n", -1},
        {"1" + std::string(2000, '0') + "\n", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numkey(c.rec.c_str()), c.want) << c.rec;
}

TEST(Order, ReccmpDispatchAndReverse)
{
    Order numeric;
    numeric.numeric = true;
    Order keys;
    keys.keys = true;
    keys.table = ranges({{2, 2}});
    Order fold;
    fold.fold = true;
    Order plain;
    // Numeric keys must be compared, not subtracted into 16 bits: 30000 - (-30000) = 60000 would
    // wrap to -5536 and turn the order round.
    struct {
        std::string a, b;
        Order order;
        int want;
    } cases[] = {
        {"30000\n", "-30000\n", numeric, 1},  // the difference overflows 16 bits
        {"-30000\n", "30000\n", numeric, -1},
        {"-32768\n", "32767\n", numeric, -1},
        {"70000 x\n", "4464 y\n", numeric, 0},
        {"b1\n", "a2\n", keys, '1' - '2'},
        {"b1\n", "a1\n", keys, 0},
        {"ab\n", "AB\n", fold, 0},
        {"ab\n", "AB\n", plain, 'a' - 'A'},
    };
    Stored rec;
    // Each case is copied because its order is changed below, when reverse is switched on.
    for (auto c : cases) {
        const char* a = rec(c.a);
        const char* b = rec(c.b);
        int16_t forward = reccmp(a, b, c.order);
        EXPECT_EQ(sign(forward), sign(c.want)) << c.a << " / " << c.b;
        c.order.reverse = true;
        // Reversing must negate the result for the same argument order. Swapping the arguments is
        // no substitute, as two records can each come first when asked first.
        EXPECT_EQ(reccmp(a, b, c.order), -forward) << c.a << " / " << c.b << " reversed";
    }
}

TEST(Order, SortrecsShellSortOrder)
{
    Order plain;
    Order reverse;
    reverse.reverse = true;
    Order key1;
    key1.keys = true;
    key1.table = ranges({{1, 1}});
    // With four records the first gap is 2: a0 and a2 tie and stay, then b1 and a3 change places,
    // giving a0 a3 a2 b1. The pass with gap 1 finds only ties and ordered pairs, so a3 stays ahead
    // of a2.
    struct {
        std::vector<std::string> in;
        Order order;
        std::vector<std::string> want;
    } cases[] = {
        {{"b\n", "a\n", "c\n"}, plain, {"a\n", "b\n", "c\n"}},
        {{"b\n", "a\n", "c\n"}, reverse, {"c\n", "b\n", "a\n"}},
        {{"only\n"}, plain, {"only\n"}},
        // Equal keys: the gap-2 pass carries a3 over a2; no stable sort gives this.
        {{"a0\n", "b1\n", "a2\n", "a3\n"}, key1, {"a0\n", "a3\n", "a2\n", "b1\n"}},
        // Each of these two says it comes first when asked as the first argument.
        {{"a\x80\n", "b\n", "a"}, plain, {"a\x80\n", "a", "b\n"}},
        {{"a\x80\n", "b\n", "a"}, reverse, {"b\n", "a", "a\x80\n"}},
    };
    for (const auto& c : cases) {
        Stored rec;
        RecTab tab{};
        for (size_t i = 0; i < c.in.size(); ++i)
            tab[i] = rec(c.in[i]);
        sortrecs(tab, static_cast<int16_t>(c.in.size()), c.order);
        // The table holds pointers, so the sorted part is turned into strings to compare the text.
        EXPECT_EQ(std::vector<std::string>(tab.begin(), tab.begin() + static_cast<long>(c.in.size())), c.want);
    }
}

// The loops of the sort asking reccmp at every step: what sortrecs must give
// under every option, however it takes its comparisons.
void referencesort(RecTab& tab, int n, const Order& order)
{
    // The gap halves down to 1, and for n below 2 no pass runs. A record moves down only while the
    // result is above 0, so a tie stops it. The earlier slot must be the first argument, since
    // reccmp may answer differently the other way round.
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && reccmp(tab[static_cast<size_t>(j)], tab[static_cast<size_t>(j + gap)], order) > 0;
                 j -= gap)
                std::swap(tab[static_cast<size_t>(j)], tab[static_cast<size_t>(j + gap)]);
}

TEST(Order, SortrecsSameOrderAsComparingAtEveryStep)
{
    Gen gen(3);
    // Signs, digits and blanks give the numeric key something to read, letters of both cases test
    // folding, and the two bytes above 127 count as negative.
    const std::string alphabet = "aAbBzZ 09-+\t\x80\xe9&";
    Stored rec;
    std::vector<const char*> recs;
    for (int i = 0; i < 3000; ++i) {
        std::string r;
        for (size_t n = gen.below(14); n > 0; --n)
            r += alphabet[gen.below(alphabet.size())];
        // Some records get no newline, so one can be a plain prefix of another, where the result
        // depends on which is asked first.
        recs.push_back(rec(r + (gen.chance(4) ? "" : "\n")));
    }
    Order keyed;
    keyed.keys = true;
    std::vector<std::pair<std::string, Order>> orders;
    // The tables include a range of exactly eight columns (3-10), longer ones, an empty one (4-3),
    // a repeated one, and 9-20, which runs past the longest record of 14 bytes.
    for (auto table : {ranges({{1, 3}}), ranges({{3, 10}}), ranges({{2, 12}}), ranges({{5, 6}, {1, 2}}),
                       ranges({{4, 3}, {7, 7}}), ranges({{9, 20}, {1, 1}}), ranges({{2, 5}, {2, 5}, {1, 4}})})
        for (bool fold : {false, true})
            for (bool reverse : {false, true}) {
                Order o = keyed;
                o.table = table;
                o.fold = fold;
                o.reverse = reverse;
                orders.push_back({"k " + std::to_string(table.kstart[0]) + "-" + std::to_string(table.kend[0]) +
                                      (fold ? " f" : "") + (reverse ? " r" : ""),
                                  o});
            }
    for (bool reverse : {false, true}) {
        Order o;
        o.numeric = true;
        o.reverse = reverse;
        orders.push_back({reverse ? "nr" : "n", o});
        Order l;
        l.reverse = reverse;
        orders.push_back({reverse ? "r" : "plain", l});
        // The order was copied into the list before this change, so the same object serves for
        // both the unfolded and the folded entry.
        l.fold = true;
        orders.push_back({reverse ? "fr" : "f", l});
    }
    for (const auto& [name, order] : orders) {
        RecTab got{}, want{};
        std::copy(recs.begin(), recs.end(), got.begin());
        std::copy(recs.begin(), recs.end(), want.begin());
        sortrecs(got, static_cast<int16_t>(recs.size()), order);
        referencesort(want, static_cast<int>(recs.size()), order);
        // This compares pointers, not text, so two records with the same bytes in exchanged places
        // also count as a difference. That holds sortrecs to the exact order of ties.
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(recs.size()), want.begin())) << name;
    }
}

} // namespace
