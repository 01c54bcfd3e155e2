// SPDX-License-Identifier: MIT
#include "arvel/arvel.h"
#include "common/bytes.h"
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/inproc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace vemda;
using namespace vemda::arvel;

namespace {

const std::string HELP =
    "arvel -- VEMDA.  incore ascii file sort.  uses compact memory model.  max\n"
    "\t\tof 6000 lines or more than 400K on 1 meg AST 286\n"
    "     author: Jelvane\n"
    "     last change: 9/19/89\n"
    "     usage: arvel <infile >outfile\n"
    "\t    arvel <infile -kf 1-5 8-12 6-7\n"
    "     options:  -f fold lower into upper case before comparison\n"
    "               -k key fields (n1-n2)  10 max\n"
    "                    if no key fields and no numeric, whole line is used\n"
    "               -r reverse\n"
    "               -n numeric (first item on line must be int)\n"
    "                    neither -f nor -k can be used with -n\n"
    "\t       -u unique (according to current arvel def of equal)\n"
    "\t       -v display version and quit\n"
    "\t       -? display help and quit\n"
    "     input:    STDIN\n"
    "     output:   STDOUT\n"
    "     note:   1.  handles continued input lines indicated by\n"
    "\t\t & in column one.  The max continued line length is 2048\n"
    "\t\t char.  With keyboard input and output, there is now a lag\n"
    "\t\t since it has to see if the following line begins with &.\n"
    "\t     2.  handles more than 5000 80 char records on \"1 meg\" AST\n"
    "\t\t 286 with Sidekick resident.\n";
const std::string VERSION = "arvel last change 9/19/89\n";
const std::string INVALID = "arvel: invalid option\n" + HELP;

std::string lines(int n) { return "arvel: " + std::to_string(n) + " input lines\n"; }

RangeTable ranges(std::initializer_list<std::pair<int16_t, int16_t>> list)
{
    RangeTable t;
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

int sign(int v) { return (v > 0) - (v < 0); }

// Records as arvel holds them, readable in words past their NUL.
class Stored {
public:
    const char* operator()(const std::string& rec) { return store_.add(rec.data(), rec.size()); }

private:
    RecordStore store_;
};

TEST(Linecmp, SignedBytesAndEnds)
{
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

TEST(Linecmp, EveryPositionInAWord)
{
    // The difference, or an end, at each offset of the first three words.
    Stored rec;
    for (bool fold : {false, true})
        for (size_t p = 0; p < 24; ++p) {
            std::string same = std::string("aBcDeFgHiJkLmNoPqRsTuVwX").substr(0, p);
            std::string folded = fold ? std::string("AbCdEfGhIjKlMnOpQrStUvWx").substr(0, p) : same;
            EXPECT_EQ(linecmp(rec(same + "b\n"), rec(folded + "c\n"), fold), 'b' - 'c') << p;
            EXPECT_EQ(linecmp(rec(same + "\x90"), rec(folded + "#"), fold), -112 - '#') << p;
            EXPECT_EQ(linecmp(rec(same), rec(folded + "="), fold), -1) << p;
            EXPECT_EQ(linecmp(rec(same + "\xff"), rec(folded), fold), -1) << p;
            EXPECT_EQ(linecmp(rec(same + "="), rec(folded), fold), '=') << p;
            EXPECT_EQ(linecmp(rec(same + "\n"), rec(folded + "\n"), fold), 0) << p;
        }
    // What lies after a Record's NUL never counts.
    const char* a = rec("abc");
    rec("zzzzzzzzzz");
    const char* b = rec("abc");
    rec("yyyyyyyyyy");
    EXPECT_EQ(linecmp(a, b, false), 0);
    EXPECT_EQ(linecmp(a, b, true), 0);
}

TEST(Keycmp, RangesInOrder)
{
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

    RangeTable all = ranges({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
    EXPECT_EQ(keycmp(rec("a"), rec("a"), false, all), 0);
    EXPECT_EQ(keycmp(rec("a"), rec("b"), false, all), 'a' - 'b');
}

TEST(Keycmp, EveryRangeAgainstTheColumnRule)
{
    // Column p is the byte at offset p-1, or 0 from the Record's NUL on; the
    // first differing column of the range decides.
    auto column = [](const std::string& r, int p) {
        return p - 1 < static_cast<int>(r.size()) ? r[static_cast<size_t>(p - 1)] : '\0';
    };
    const std::string base = "The Quick brown fox jumps over";
    Stored rec;
    for (bool fold : {false, true})
        for (size_t alen : {3, 9, 17, 30})
            for (size_t diff : {0, 7, 8, 16, 26}) {  // letters, so that folding matters
                std::string a = base.substr(0, alen);
                std::string b = base;
                b[diff] = fold ? static_cast<char>(b[diff] ^ 0x20) : '\x85';
                const char* pa = rec(a);
                const char* pb = rec(b);
                for (int16_t from = 1; from <= 26; ++from)
                    for (int16_t to = from; to <= from + 18; ++to) {
                        int want = 0;
                        for (int p = from; p <= to && want == 0; ++p) {
                            char x = column(a, p), y = column(b, p);
                            if (fold) {
                                x = foldchar(x);
                                y = foldchar(y);
                            }
                            want = sbyte(x) - sbyte(y);
                        }
                        ASSERT_EQ(keycmp(pa, pb, fold, ranges({{from, to}})), want)
                            << a << " / " << b << " " << from << "-" << to << " fold " << fold;
                    }
            }
}

TEST(Keycmp, ReadsNothingPastTheRecord)
{
    // Records lie back to back in the store: the bytes after a Record's NUL
    // belong to the next one and must not take part in the comparison.
    RecordStore store;
    const char* a = store.add("ab", 2);
    store.add("zz", 2);
    const char* b = store.add("ab", 2);
    store.add("yy", 2);
    EXPECT_EQ(keycmp(a, b, false, ranges({{4, 5}})), 0);
    EXPECT_EQ(keycmp(a, b, false, ranges({{1, 2048}})), 0);
}

TEST(Numkey, LeadingInteger)
{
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

TEST(Reccmp, DispatchAndReverse)
{
    Order numeric;
    numeric.numeric = true;
    Order keys;
    keys.keys = true;
    keys.table = ranges({{2, 2}});
    Order fold;
    fold.fold = true;
    Order plain;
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
    for (auto c : cases) {
        const char* a = rec(c.a);
        const char* b = rec(c.b);
        int16_t forward = reccmp(a, b, c.order);
        EXPECT_EQ(sign(forward), sign(c.want)) << c.a << " / " << c.b;
        c.order.reverse = true;
        EXPECT_EQ(reccmp(a, b, c.order), -forward) << c.a << " / " << c.b << " reversed";
    }
}

TEST(Sortrecs, ShellSortOrder)
{
    Order plain;
    Order reverse;
    reverse.reverse = true;
    Order key1;
    key1.keys = true;
    key1.table = ranges({{1, 1}});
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
        EXPECT_EQ(std::vector<std::string>(tab.begin(), tab.begin() + static_cast<long>(c.in.size())), c.want);
    }
}

// The loops of the sort asking reccmp at every step: what sortrecs must give
// under every option, however it takes its comparisons.
void referencesort(RecTab& tab, int n, const Order& order)
{
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && reccmp(tab[static_cast<size_t>(j)], tab[static_cast<size_t>(j + gap)], order) > 0;
                 j -= gap)
                std::swap(tab[static_cast<size_t>(j)], tab[static_cast<size_t>(j + gap)]);
}

TEST(Sortrecs, SameOrderAsComparingAtEveryStep)
{
    Gen gen(3);
    const std::string alphabet = "aAbBzZ 09-+\t\x80\xe9&";
    Stored rec;
    std::vector<const char*> recs;
    for (int i = 0; i < 3000; ++i) {
        std::string r;
        for (size_t n = gen.below(14); n > 0; --n)
            r += alphabet[gen.below(alphabet.size())];
        recs.push_back(rec(r + (gen.chance(4) ? "" : "\n")));
    }
    Order keyed;
    keyed.keys = true;
    std::vector<std::pair<std::string, Order>> orders;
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
        l.fold = true;
        orders.push_back({reverse ? "fr" : "f", l});
    }
    for (const auto& [name, order] : orders) {
        RecTab got{}, want{};
        std::copy(recs.begin(), recs.end(), got.begin());
        std::copy(recs.begin(), recs.end(), want.begin());
        sortrecs(got, static_cast<int16_t>(recs.size()), order);
        referencesort(want, static_cast<int>(recs.size()), order);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(recs.size()), want.begin())) << name;
    }
}

TEST(RecordStore, PacksRecordsAndNeverMovesThem)
{
    RecordStore store;
    const char* ab = store.add("ab\n", 3);
    const char* cd = store.add("cd", 2);
    EXPECT_EQ(cd, ab + 4);  // exactly length plus NUL, back to back
    EXPECT_STREQ(ab, "ab\n");
    EXPECT_STREQ(cd, "cd");

    // Fill several chunks with Records of every length: each is packed right
    // after the one before it, except where a fresh chunk begins.
    std::vector<std::pair<const char*, std::string>> kept;
    size_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        std::string rec(static_cast<size_t>(i * 37 % 2048), static_cast<char>('a' + i % 26));
        kept.emplace_back(store.add(rec.data(), rec.size()), rec);
        total += rec.size() + 1;
    }
    size_t fresh = 0;
    for (size_t i = 1; i < kept.size(); ++i)
        if (kept[i].first != kept[i - 1].first + kept[i - 1].second.size() + 1)
            ++fresh;
    EXPECT_GE(fresh, total / RecordStore::CHUNK);
    EXPECT_LE(fresh, total / RecordStore::CHUNK + 1);
    for (const auto& [p, rec] : kept)
        ASSERT_EQ(std::string(p), rec);
    EXPECT_STREQ(ab, "ab\n");
}

TEST(RecordStore, Capacity)
{
    RecordStore store(7);
    EXPECT_NE(store.add("ab", 2), nullptr);
    EXPECT_NE(store.add("cd", 2), nullptr);
    EXPECT_EQ(store.add("e", 1), nullptr);  // 2 bytes, 1 left
    EXPECT_NE(store.add("", 0), nullptr);
    EXPECT_EQ(store.add("", 0), nullptr);
}

std::string numbered(int n)
{
    std::string text;
    char line[16];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%03d\n", (i * 7) % 1000);
        text += line;
    }
    return text;
}

TEST(Readrecs, LimitsAndContents)
{
    // Every Record of numbered() takes 5 bytes in the store.
    struct {
        std::string in;
        size_t capacity;
        int want;
    } cases[] = {
        {"", SIZE_MAX, 0},
        {"b\na\n&x\n", SIZE_MAX, 2},
        {numbered(6000), SIZE_MAX, 6000},
        {numbered(6001), SIZE_MAX, -1},
        {numbered(6000), 6000 * 5, 6000},
        {numbered(6001), 6000 * 5, -1},  // the table is full before the store
        {numbered(6000), 6000 * 5 - 1, -2},
        {numbered(3), 14, -2},
        {numbered(3), 15, 3},
    };
    for (const auto& c : cases) {
        TextIn in(memsource(c.in, 1000));
        RecordStore store(c.capacity);
        RecTab tab{};
        EXPECT_EQ(readrecs(in, store, tab), c.want) << c.in.size() << " bytes, capacity " << c.capacity;
    }

    TextIn in(memsource("b\na\n&x\nlast"));
    RecordStore store;
    RecTab tab{};
    ASSERT_EQ(readrecs(in, store, tab), 3);
    EXPECT_STREQ(tab[0], "b\n");
    EXPECT_STREQ(tab[1], "a\n&x\n");
    EXPECT_STREQ(tab[2], "last");
}

TEST(Readrecs, ReadErrorIsNotTheEnd)
{
    TextIn in(memsource("a\nb\n", 2, true));
    RecordStore store;
    RecTab tab{};
    EXPECT_THROW(readrecs(in, store, tab), ReadError);
}

TEST(Arvel, OptionsAndChecks)
{
    std::vector<std::string> eleven(11, "1-2");
    eleven.insert(eleven.begin(), "-k");
    runcases("arvel", {
        {{"-v"}, "b\na\n", VERSION, "", 0},
        {{"-vx"}, "", VERSION, "", 0},
        {{"-xv"}, "", INVALID, "", 0},
        {{"-?"}, "", HELP, "", 0},
        {{"-r?"}, "", HELP, "", 0},
        {{"--"}, "b\na\n", INVALID, "", 0},
        {{"-f", "-q"}, "b\na\n", INVALID, "", 0},
        {{"-"}, "b\na\n", "a\nb\n", lines(2), 0},
        {{"-", "-r"}, "b\na\n", "b\na\n", lines(2), 0},  // a lone dash sets nothing; the scan goes on
        {{"1-5", "-r"}, "b\na\n", "a\nb\n", lines(2), 0},  // after an operand -r is no option
        {{"1-5"}, "b\na\n", "a\nb\n", lines(2), 0},
        {{"-nk"}, "b\na\n", "", "arvel: -n and -k don't go together\n", 255},
        {{"-n", "-k", "1-2"}, "b\na\n", "", "arvel: -n and -k don't go together\n", 255},
        {{"-nkf"}, "b\na\n", "", "arvel: -n and -k don't go together\n", 255},
        {{"-nkv"}, "b\na\n", VERSION, "", 0},
        {{"-fn"}, "b\na\n", "", "arvel: -n and -f don't go together\n", 255},
        {{"-k"}, "b\na\n", "", "arvel: missing keys\n", 255},
        {{"-kf"}, "b\na\n", "", "arvel: missing keys\n", 255},
        {{"-k", "1-5", "-r"}, "b\na\n", "", "arvel: error in dokey -4\n", 255},
        {{"-k", "0-5"}, "b\na\n", "", "arvel: error in dokey -5\n", 255},
        {{"-k", "1-2", "0-3", "x"}, "b\na\n", "", "arvel: error in dokey -5\n", 255},
        {eleven, "b\na\n", "", "arvel: more than 10 keys\n", 255},
        {{"-KF", "1-1"}, "b\nA\na\n", "A\na\nb\n", lines(3), 0},
    });
}

TEST(Arvel, InputFailures)
{
    std::string piece(100, 'x');
    std::string toolong = piece + "\n";
    for (int i = 0; i < 20; ++i)
        toolong += "&" + piece + "\n";  // 2121 characters in one Record
    runcases("arvel", {
        {{}, "", "", "arvel: empty input file\n", 255},
        {{"-k", "1-2"}, "", "", "arvel: empty input file\n", 255},
        {{}, "\x1a" "after\n", "", "arvel: empty input file\n", 255},
        {{}, "a\n" + toolong, "", "fgetsc: continued line too long", 255},
        {{}, numbered(6001), "", "arvel: too much input. Lines(-1) or char(-2): -1\n", 255},
    });
}

TEST(Arvel, WholeLines)
{
    std::string l200(200, 'm');
    runcases("arvel", {
        {{}, "only\n", "only\n", lines(1), 0},
        {{}, "b\na\nc\n", "a\nb\nc\n", lines(3), 0},
        {{"-r"}, "b\na\nc\n", "c\nb\na\n", lines(3), 0},
        {{}, "a\nZ\nb\nA\n", "A\nZ\na\nb\n", lines(4), 0},
        {{}, "ab\na\na_\n", "a\na_\nab\n", lines(3), 0},
        {{"-f"}, "ab\na\na_\n", "a\nab\na_\n", lines(3), 0},
        {{"-fu"}, "b\nAbc\nabc\naBc\n", "abc\nb\n", lines(4), 0},
        {{"-u"}, "x\ny\nx\nx\n", "x\ny\n", lines(4), 0},
        {{"-ru"}, "x\ny\nx\nx\n", "y\nx\n", lines(4), 0},
        {{}, "a\n\xe9t\xe9\n~\n\x80\n", "\x80\n\xe9t\xe9\na\n~\n", lines(4), 0},
        {{}, "b\na", "ab\n", lines(2), 0},  // the last line has no newline
        {{}, "a\nb", "a\nb", lines(2), 0},
        {{}, "c\n\nb\n", "\nb\nc\n", lines(3), 0},
        {{}, "m\na\n&z\n&y\nb\n", "a\n&z\n&y\nb\nm\n", lines(3), 0},
        {{"-r"}, "a\n&z\nb\n&y\n", "b\n&y\na\n&z\n", lines(2), 0},
        {{}, "c\r\nb\r\na\x1a" "z\n", "ab\nc\n", lines(3), 0},
        {{}, std::string("b\0x\na\n", 6), "a\nb", lines(2), 0},
        {{}, "n\n" + l200 + "\n", l200.substr(134) + "\n" + l200.substr(0, 134) + "n\n", lines(3), 0},
        {{}, "a\x80\nb\na", "a\x80\nab\n", lines(3), 0},
        {{"-r"}, "a\x80\nb\na", "b\naa\x80\n", lines(3), 0},
    });
}

TEST(Arvel, KeyColumns)
{
    runcases("arvel", {
        {{"-k", "1-3"}, "abcz\nabca\naaa\n", "aaa\nabcz\nabca\n", lines(3), 0},
        {{"-uk", "1-3"}, "abcz\nabca\naaa\n", "aaa\nabcz\n", lines(3), 0},
        {{"-k", "5-6", "1-2"}, "bb..aa\naa..bb\ncc..aa\n", "bb..aa\ncc..aa\naa..bb\n", lines(3), 0},
        {{"-k", "3-2"}, "c\nb\na\n", "c\nb\na\n", lines(3), 0},
        {{"-uk", "3-2"}, "c\nb\na\n", "c\n", lines(3), 0},
        {{"-kf", "1-1"}, "b\nA1\na2\n", "A1\na2\nb\n", lines(3), 0},
        {{"-ukf", "1-1"}, "b\na2\nA1\n", "a2\nb\n", lines(3), 0},
        {{"-k", "3-3"}, "abc\nab\n", "ab\nabc\n", lines(2), 0},
        {{"-k", "4-4"}, "abcd\nab\n", "ab\nabcd\n", lines(2), 0},
        {{"-uk", "5-2048"}, "abc\nxy\nq\n", "abc\n", lines(3), 0},
        {{"-k", "2-2"}, "a\x80\na\x7f\n", "a\x80\na\x7f\n", lines(2), 0},
        {{"-rk", "2-3", "1-1"}, "xab\nyab\nzaa\n", "yab\nxab\nzaa\n", lines(3), 0},
        {{"-k", "1-1"}, "a0\nb1\na2\na3\n", "a0\na3\na2\nb1\n", lines(4), 0},
        {{"-k", "2-2", "2-2"}, "b2\na1\n", "a1\nb2\n", lines(2), 0},
        {{"-k", "4-5"}, "x\n&b\nx\n&a\n", "x\n&a\nx\n&b\n", lines(2), 0},
    });
}

TEST(Arvel, NumericKeys)
{
    runcases("arvel", {
        {{"-n"}, "10\n9\n-3\n", "-3\n9\n10\n", lines(3), 0},
        {{"-n"}, "  42 a\n+5\n007\n-7x\n", "-7x\n+5\n007\n  42 a\n", lines(4), 0},
        {{"-n"}, "x\n-1\n+1\n", "-1\nx\n+1\n", lines(3), 0},
        {{"-n"}, "30000\n-30000\n", "-30000\n30000\n", lines(2), 0},
        {{"-nr"}, "-30000\n30000\n", "30000\n-30000\n", lines(2), 0},
        {{"-n"}, "70000 a\n4464 b\n-5 c\n4465\n4463\n4464 a\n",
         "-5 c\n4463\n70000 a\n4464 b\n4464 a\n4465\n", lines(6), 0},
        {{"-nu"}, "70000 a\n4464 b\n-5 c\n4465\n4463\n4464 a\n", "-5 c\n4463\n70000 a\n4465\n", lines(6), 0},
        {{"-nu"}, "3 b\n3 a\n1\n", "1\n3 b\n", lines(3), 0},
        {{"-n"}, "2\n\n&1\n1\n", "\n&1\n1\n2\n", lines(3), 0},
    });
}

TEST(Arvel, SixThousandRecords)
{
    // A permutation of 0..5999 comes back in order; one Record more is refused.
    std::string in, want;
    char line[16];
    for (int i = 0; i < 6000; ++i) {
        std::snprintf(line, sizeof line, "%04d\n", (i * 2011) % 6000);
        in += line;
        std::snprintf(line, sizeof line, "%04d\n", i);
        want += line;
    }
    // The last line, 3989, takes a continuation line along.
    std::string continued = want;
    continued.insert(continued.find("3989\n") + 5, "&x\n");
    runcases("arvel", {
        {{}, in, want, lines(6000), 0},
        {{}, in + "x\n", "", "arvel: too much input. Lines(-1) or char(-2): -1\n", 255},
        {{}, in + "&x\n", continued, lines(6000), 0},
    });
}

TEST(Arvel, StreamFailures)
{
    runstreamcases("arvel", {
        {STDOUT_FULL, {}, "b\na\n", "", lines(2) + "arvel: write error\n", 255},
        {STDIN_DIRECTORY, {}, "", "", "arvel: read error\n", 255},
    });
}

} // namespace
