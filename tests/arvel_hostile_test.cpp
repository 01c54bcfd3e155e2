// SPDX-License-Identifier: MIT
// arvel against hostile input: every case ends with its exact output, its
// messages and exit code, and every Record that is read is written once.
#include "tests/ref/arvel.h"
#include "tests/kit/allocfail.h"
#include "arvel/arvel.h"
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace vemda;
using namespace vemda::arvel;

namespace {

const std::string VERSION = testdata("version/arvel.txt");
const std::string TOOMANY = "arvel: too much input. Lines(-1) or char(-2): -1\n";
const std::string TOOLONG = "fgetsc: continued line too long";

std::string lines(size_t n) { return "arvel: " + std::to_string(n) + " input lines\n"; }

Order plainorder() { return Order{}; }

Order keyorder(std::initializer_list<std::pair<int16_t, int16_t>> list, bool fold, bool reverse)
{
    Order o;
    o.keys = true;
    o.fold = fold;
    o.reverse = reverse;
    for (int i = 0; i < MAXKEYS; ++i)
        o.table.kstart[i] = o.table.kend[i] = -1;
    int i = 0;
    for (auto [s, e] : list) {
        o.table.kstart[i] = s;
        o.table.kend[i++] = e;
    }
    return o;
}

// One hostile input: what the rules say it gives must be the stated outcome,
// and the program must give exactly that.
struct Hostile {
    const char* what;
    std::vector<std::string> args;
    Order order;
    const std::string& in;
    std::string err;  // the stated message; "" where the count line follows from the input
    int code;
};

void runhostile(const std::vector<Hostile>& cases)
{
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        Result want = ref::arvelrun(c.in, c.order);
        ASSERT_EQ(want.code, c.code);
        if (!c.err.empty()) {
            ASSERT_EQ(want.err, c.err);
        }
        Result r = runbinary("arvel", c.args, c.in);
        expectrun(r, want.out, want.err, want.code);
    }
}

TEST(ArvelHostile, RandomBytes)
{
    // Raw random bytes end at their first Ctrl-Z; with Ctrl-Z taken out, a
    // quarter megabyte of every byte value is some 2500 Records, cut at
    // newlines and at 134 characters, joined where a piece begins with "&".
    std::string raw = randombytes(1 << 18, 7);
    std::string noeof = withoutctrlz(raw);
    Order fold;
    fold.fold = true;
    Order reverse;
    reverse.reverse = true;
    Order numeric;
    numeric.numeric = true;
    ASSERT_GT(ref::arvelrecords(noeof).recs.size(), 2000u);
    runhostile({
        {"raw", {}, plainorder(), raw, "", 0},
        {"plain", {}, plainorder(), noeof, "", 0},
        {"fold", {"-f"}, fold, noeof, "", 0},
        {"reverse", {"-r"}, reverse, noeof, "", 0},
        {"numeric", {"-n"}, numeric, noeof, "", 0},
        {"keys", {"-kf", "3-9", "100-2048", "2-1"}, keyorder({{3, 9}, {100, 2048}, {2, 1}}, true, false), noeof, "", 0},
    });
}

TEST(ArvelHostile, HugeLinesAndNuls)
{
    // A line without a newline is read in pieces of 134 characters, each a
    // Record: 5 MB are far more than 6000 of them, 6000 pieces exactly are
    // sorted. A line of "&" joins every piece to the first, up to the limit.
    std::string huge = plaintext(5 << 20);
    std::string sixthousand = plaintext(6000 * 134);
    std::replace(sixthousand.begin(), sixthousand.end(), '&', '%');  // no piece continues another
    std::string amps(5 << 20, '&');
    runhostile({
        {"5 MB line", {}, plainorder(), huge, TOOMANY, 255},
        {"6000 pieces", {}, plainorder(), sixthousand, lines(6000), 0},
        {"6000 pieces by key", {"-rk", "134-134", "1-2"}, keyorder({{134, 134}, {1, 2}}, false, true), sixthousand,
         lines(6000), 0},
        {"5 MB of &", {}, plainorder(), amps, TOOLONG, 255},
    });

    // A NUL ends its piece's part of a Record: pieces of NULs are empty
    // Records, and continuation lines still join at the NUL's place.
    std::string nullines, nullines_out;
    for (int i = 0; i < 5000; ++i)
        nullines += std::string(i % 2 ? "b\0y\n" : "a\0\0\n", 4) + std::string("&\0c\n", 4);
    for (int i = 0; i < 2500; ++i)
        nullines_out += "a&";
    for (int i = 0; i < 2500; ++i)
        nullines_out += "b&";
    runcases("arvel", {
        {{}, std::string(1 << 20, '\0'), "", TOOMANY, 255},
        {{}, std::string(4000 * 134, '\0'), "", lines(4000), 0},
        {{"-r"}, std::string(4000 * 134, '\0') + "z\n", "z\n", lines(4001), 0},
        {{}, nullines, nullines_out, lines(5000), 0},
        {{"-u"}, nullines, "a&b&", lines(5000), 0},
    });
}

TEST(ArvelHostile, BrokenStreams)
{
    // A write that fails is reported after the run, after the count line;
    // a read that fails ends the run with nothing written; the checks of
    // start-up come before any read.
    std::string big = plaintext(300000);
    for (size_t i = 100; i < big.size(); i += 101)
        big[i] = '\n';
    size_t bigrecs = ref::arvelrecords(big).recs.size();
    std::vector<StreamCase> cases = {
        {STDOUT_FULL, {}, "b\na\n", "", lines(2) + "arvel: write error\n", 255},
        {STDOUT_FULL, {"-r"}, big, "", lines(bigrecs) + "arvel: write error\n", 255},
        {STDOUT_FULL, {}, "", "", "arvel: empty input file\n", 255},
        {STDOUT_FULL, {"-v"}, "", "", "arvel: write error\n", 255},
        {STDOUT_FULL, {"-k", "0-1"}, "a\n", "", "arvel: error in dokey -5\n", 255},
        {STDOUT_CLOSED, {}, "b\na\n", "", lines(2) + "arvel: write error\n", 255},
        {STDOUT_CLOSED, {"-u"}, big, "", lines(bigrecs) + "arvel: write error\n", 255},
        {STDOUT_CLOSED, {"-?"}, "", "", "arvel: write error\n", 255},
        {STDIN_CLOSED, {}, "", "", "arvel: read error\n", 255},
        {STDIN_CLOSED, {"-nr"}, "", "", "arvel: read error\n", 255},
        {STDIN_CLOSED, {"-v"}, "", VERSION, "", 0},
        {STDIN_CLOSED, {"-k"}, "", "", "arvel: missing keys\n", 255},
        {STDIN_CLOSED, {"-nf"}, "", "", "arvel: -n and -f don't go together\n", 255},
        {STDIN_DIRECTORY, {}, "", "", "arvel: read error\n", 255},
        {STDIN_DIRECTORY, {"-k", "1-2"}, "", "", "arvel: read error\n", 255},
        {STDIN_DIRECTORY, {"-v"}, "", VERSION, "", 0},
    };
    runstreamcases("arvel", cases);
}

TEST(ArvelHostile, HugeArgumentLists)
{
    // 100 000 arguments, and single arguments of 100 KB (Linux takes at most
    // 128 KiB in one argument).
    const size_t K100 = 100 * 1024;
    std::vector<std::string> reverses = manyargs(100000, "-r");
    std::vector<std::string> ranges = manyargs(100000, "1-2");
    ranges.insert(ranges.begin(), "-k");
    std::vector<std::string> ignored = manyargs(100000, "-x");
    ignored.insert(ignored.begin(), "1-5");  // operands without -k, the first of them no option
    std::vector<std::string> dashes = manyargs(100000, "-");
    dashes.push_back("-v");
    std::string help = testdata("help/arvel.txt");
    runcases("arvel", {
        {reverses, "a\nc\nb\n", "c\nb\na\n", lines(3), 0},
        {ranges, "a\n", "", "arvel: more than 10 keys\n", 255},
        {ignored, "b\na\n", "a\nb\n", lines(2), 0},
        {dashes, "b\na\n", VERSION, "", 0},
        {{std::string("-").append(K100, 'f')}, "b\nA\na\n", "A\na\nb\n", lines(3), 0},
        {{std::string("-").append(K100, 'u') + "x"}, "a\n", "arvel: invalid option\n" + help, "", 0},
        {{std::string("-").append(K100, 'r') + "v"}, "a\n", VERSION, "", 0},
        {{"-k", std::string("1-").append(K100, '2')}, "a\n", "", "arvel: error in dokey -4\n", 255},
        {{"-k", std::string(K100, '1') + "-5"}, "a\n", "", "arvel: error in dokey -4\n", 255},
        {{"-k", "1-5" + std::string(K100, 'x')}, "a\n", "", "arvel: error in dokey -4\n", 255},
        {{std::string(K100, 'x')}, "b\na\n", "a\nb\n", lines(2), 0},
    });
}

// count Records of exactly length characters, each a first line and "&"
// continuation lines of at most 134 characters with their newlines, keyed by
// a number at its start; the keys are a permutation of 0 to count-1.
std::vector<std::string> longrecords(int count, size_t length)
{
    std::vector<std::string> recs;
    std::string fill = plaintext(140);
    for (int i = 0; i < count; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "%05d", (i * 2011) % count);
        std::string rec = key;
        rec += fill.substr(0, 128) + "\n";
        while (rec.size() < length) {
            size_t piece = std::min<size_t>(134, length - rec.size());
            rec += '&';
            rec.append(fill, 0, piece - 2);
            rec += '\n';
        }
        recs.push_back(rec);
    }
    return recs;
}

std::string joinall(const std::vector<std::string>& recs)
{
    std::string s;
    for (const std::string& r : recs)
        s += r;
    return s;
}

TEST(ArvelHostile, SixThousandLongRecords)
{
    // 6000 Records of 2047 characters each, 16 physical lines apiece, are
    // sorted as units; one Record more is refused, and a Record of 2048
    // characters is the continued-line error.
    std::vector<std::string> recs = longrecords(6000, 2047);
    ASSERT_EQ(recs[1].size(), 2047u);
    std::string in = joinall(recs);
    std::vector<std::string> sorted = recs;
    std::sort(sorted.begin(), sorted.end());
    std::string want = joinall(sorted);
    std::string reversed = joinall({sorted.rbegin(), sorted.rend()});
    std::vector<std::string> longer = recs;
    longer.back().back() = 'x';  // a character more, then its newline
    longer.back() += '\n';
    std::string in2048 = joinall(longer);
    runcases("arvel", {
        {{}, in, want, lines(6000), 0},
        {{"-rk", "1-5"}, in, reversed, lines(6000), 0},
        {{}, in + recs[0], "", TOOMANY, 255},
        {{}, in2048, "", TOOLONG, 255},
    });
}

TEST(ArvelHostile, EveryFailedAllocationEndsInAMessage)
{
    const std::vector<std::string> messages{"arvel: out of memory\n",
                                            "arvel: too much input. Lines(-1) or char(-2): -2\n"};
    std::string many;
    for (int i = 300; i > 0; --i)
        many += std::to_string(i) + " " + plaintext(static_cast<size_t>(i)) + "\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"arvel"}, {"arvel", "-n"}, {"arvel", "-kf", "2-9", "1-1"}}) {
        SCOPED_TRACE(args.back());
        sweepallocations(ARVEL, arvel::run, args, many, messages);
    }
}

} // namespace
