// SPDX-License-Identifier: MIT
// Properties of arvel over generated inputs: without -u it writes exactly the
// multiset of its input Records under every ordering, and in order.
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A byte of a generated line: letters of both cases, digits, blanks, a sign,
// "&" and bytes above 127 come often, so that folding, keys, numbers and
// signed bytes all decide orders.
char linebyte(Gen& gen)
{
    static const std::string common = "aAbBzZ09 -+&\t_~";
    if (gen.chance(3))
        return common[gen.below(common.size())];
    for (;;) {
        char c = static_cast<char>(gen.next());
        if (c != '\n' && c != '\r' && c != '\x1a' && c != '\0')
            return c;
    }
}

// Records of one to five physical lines, each of at most 133 characters and a
// newline (a single piece); continuation lines begin with "&". Many Records
// share their start, so that equal keys are common.
std::vector<std::string> records(Gen& gen, size_t count)
{
    std::vector<std::string> recs;
    for (size_t i = 0; i < count; ++i) {
        std::string rec;
        if (!recs.empty() && gen.chance(4))
            rec = recs[gen.below(recs.size())].substr(0, gen.below(12));
        rec = rec.substr(0, rec.find('\n'));
        for (size_t n = gen.below(gen.chance(5) ? 134 : 20); rec.size() < n;)
            rec += linebyte(gen);
        rec = rec.substr(0, 133) + "\n";
        if (rec[0] == '&')
            rec[0] = '%';  // it would continue the Record before it
        for (size_t more = gen.chance(6) ? 1 + gen.below(4) : 0; more > 0; --more) {
            std::string line = "&";
            for (size_t n = gen.below(40); n > 0; --n)
                line += linebyte(gen);
            rec += line + "\n";
        }
        recs.push_back(rec);
    }
    return recs;
}

// arvel's output cut back into Records: each newline that no "&" follows ends one.
std::vector<std::string> splitrecords(const std::string& out)
{
    std::vector<std::string> recs;
    size_t start = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\n' && (i + 1 == out.size() || out[i + 1] != '&')) {
            recs.push_back(out.substr(start, i + 1 - start));
            start = i + 1;
        }
    if (start < out.size())
        recs.push_back(out.substr(start));
    return recs;
}

// The sort key of a Record the plain way: signed bytes, compared in turn,
// a shorter key first.
using Key = std::vector<int>;

int folded(char c, bool fold)
{
    if (fold && c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return static_cast<int8_t>(c);
}

struct Ordering {
    std::vector<std::string> args;
    bool fold, numeric, reverse;
    std::vector<std::pair<int, int>> ranges;  // under -k
};

Key keyof(const std::string& rec, const Ordering& o)
{
    Key key;
    if (o.numeric) {
        size_t i = rec.find_first_not_of(" \t\n\v\f\r");
        bool minus = i < rec.size() && rec[i] == '-';
        if (i < rec.size() && (rec[i] == '-' || rec[i] == '+'))
            ++i;
        long v = 0;
        for (; i < rec.size() && rec[i] >= '0' && rec[i] <= '9'; ++i)
            v = (v * 10 + (rec[i] - '0')) % 65536;
        v = minus ? (65536 - v) % 65536 : v;
        key.push_back(v >= 32768 ? static_cast<int>(v) - 65536 : static_cast<int>(v));
    } else if (!o.ranges.empty()) {
        // A column past the Record's end is 0.
        for (auto [start, end] : o.ranges)
            for (int col = start; col <= end; ++col)
                key.push_back(col <= static_cast<int>(rec.size()) ? folded(rec[static_cast<size_t>(col - 1)], o.fold) : 0);
    } else {
        for (char c : rec)
            key.push_back(folded(c, o.fold));
    }
    return key;
}

TEST(ArvelProperty, EveryRecordOnceAndInOrder)
{
    const std::vector<Ordering> orderings = {
        {{}, false, false, false, {}},
        {{"-f"}, true, false, false, {}},
        {{"-r"}, false, false, true, {}},
        {{"-fr"}, true, false, true, {}},
        {{"-"}, false, false, false, {}},
        {{"-k", "1-3"}, false, false, false, {{1, 3}}},
        {{"-kf", "5-9", "1-2"}, true, false, false, {{5, 9}, {1, 2}}},
        {{"-rk", "3-2", "2-2048"}, false, false, true, {{3, 2}, {2, 2048}}},
        {{"-k", "40-60", "1-1", "1-1"}, false, false, false, {{40, 60}, {1, 1}, {1, 1}}},
        {{"-n"}, false, true, false, {}},
        {{"-nr"}, false, true, true, {}},
    };
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        Gen gen(seed);
        std::vector<std::string> recs = records(gen, seed == 6 ? 6000 : 50 + gen.below(1500));
        std::string in;
        for (const std::string& r : recs)
            in += r;
        std::vector<std::string> want = recs;
        std::sort(want.begin(), want.end());
        for (const Ordering& o : orderings) {
            std::string name = "seed " + std::to_string(seed);
            for (const std::string& a : o.args)
                name += " " + a;
            SCOPED_TRACE(name);
            Result r = runbinary("arvel", o.args, in);
            EXPECT_EQ(r.err, "arvel: " + std::to_string(recs.size()) + " input lines\n");
            EXPECT_EQ(r.code, 0);
            std::vector<std::string> got = splitrecords(r.out);
            for (size_t i = 1; i < got.size(); ++i) {
                Key a = keyof(got[i - 1], o), b = keyof(got[i], o);
                if (o.reverse ? a < b : b < a) {
                    ADD_FAILURE() << "Records " << i - 1 << " and " << i << " out of order";
                    break;
                }
            }
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want);
        }
    }
}

} // namespace
