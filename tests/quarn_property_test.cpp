// SPDX-License-Identifier: MIT
// Properties of quarn over generated inputs: a search and its exclusion
// together write every Record exactly once, in input order.
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"
#include "tests/ref/text.h"

#include <gtest/gtest.h>

namespace {

// Lines that meet the patterns below often: short ones, ones at and around
// the 134-character piece, long ones cut into many pieces, "&" continuations,
// NULs, carriage returns, bytes above 127, a last line without newline and now
// and then a Ctrl-Z that ends the text early.
std::string generate(Gen& gen)
{
    const std::string alphabet = "theTHE e t0123\xe9&";
    std::string in;
    size_t lines = 100 + gen.below(300);
    for (size_t l = 0; l < lines; ++l) {
        size_t kind = gen.below(20);
        size_t len = kind == 0 ? 130 + gen.below(10) : kind == 1 ? 200 + gen.below(1800) : gen.below(60);
        if (gen.chance(6))
            in += '&';
        for (size_t k = 0; k < len; ++k) {
            if (gen.chance(500))
                in += '\0';
            else if (gen.chance(400))
                in += '\r';
            else
                in += alphabet[gen.below(alphabet.size())];
        }
        if (l + 1 < lines || gen.chance(2))
            in += '\n';
    }
    if (gen.chance(10))
        in.insert(gen.below(in.size()), 1, '\x1a');
    return in;
}

std::vector<std::string> with(std::string flags, const std::vector<std::string>& patterns)
{
    std::vector<std::string> args{std::move(flags)};
    args.insert(args.end(), patterns.begin(), patterns.end());
    return args;
}

// Takes "k: " and Record k from out at pos when they stand there.
bool take(const std::string& out, size_t& pos, size_t k, const std::string& record)
{
    std::string want = std::to_string(k) + ": " + record;
    if (out.compare(pos, want.size(), want) != 0)
        return false;
    pos += want.size();
    return true;
}

TEST(QuarnProperty, SearchAndExclusionWriteEveryRecordOnce)
{
    // Each case: the flags both runs share, and the patterns. Between them they
    // reach every way of searching plain lines in place (a literal, a rare
    // byte, the automaton, Record by Record) and the any/all rule.
    const struct {
        const char* flags;
        std::vector<std::string> patterns;
    } cases[] = {
        {"-", {"the"}},
        {"-", {"t?e"}},
        {"-", {"th[a-z]*e"}},
        {"-", {"^the"}},
        {"-", {"e$"}},
        {"-", {"e\\n&"}},
        {"-", {"^\\nt"}},
        {"-", {"[0-9][0-9]*"}},
        {"-", {"[^a-z ]"}},
        {"-", {"\xe9"}},
        {"-", {"x*"}},
        {"-", {"^$"}},
        {"-", {"&"}},
        {"-", {"the", "[0-9]", "^t", "E"}},
        {"-a", {"t", "e$"}},
        {"-a", {"h", "0", "3"}},
        {"-f", {"the"}},
        {"-fa", {"^T", "h[e ]*"}},
        {"-", {"1", "2", "3", "\xe9", "&", "T", "H", "E", "^e", "e$"}},
    };
    uint64_t seed = 0;
    for (const auto& c : cases) {
        Gen gen(++seed);
        std::string in = generate(gen);
        ref::TextRecords recs = ref::textrecords(in);
        ASSERT_FALSE(recs.toolong);
        SCOPED_TRACE(std::string(c.flags) + " " + c.patterns[0] + ", " + std::to_string(recs.records.size()) +
                     " Records");
        std::string flags = c.flags + 1;
        Result numbered = runbinary("quarn", with("-n" + flags, c.patterns), in);
        Result others = runbinary("quarn", with("-xn" + flags, c.patterns), in);
        ASSERT_EQ(numbered.code, 0);
        ASSERT_EQ(others.code, 0);
        EXPECT_EQ(numbered.err + others.err, "");

        // Walking the Records in order, each stands numbered next in exactly
        // one of the two outputs, and nothing else is in either.
        size_t p1 = 0, p2 = 0;
        std::string selected, rejected;
        size_t count = 0;
        for (size_t k = 1; k <= recs.records.size(); ++k) {
            const std::string& r = recs.records[k - 1];
            if (take(numbered.out, p1, k, r)) {
                selected += r;
                ++count;
            } else {
                ASSERT_TRUE(take(others.out, p2, k, r)) << "Record " << k << " is in neither output";
                rejected += r;
            }
        }
        EXPECT_EQ(p1, numbered.out.size());
        EXPECT_EQ(p2, others.out.size());

        // Unnumbered and counted, the runs split the Records the same way.
        Result plain = runbinary("quarn", with(c.flags, c.patterns), in);
        Result plainx = runbinary("quarn", with("-x" + flags, c.patterns), in);
        EXPECT_TRUE(samebytes(plain.out, selected));
        EXPECT_TRUE(samebytes(plainx.out, rejected));
        Result counted = runbinary("quarn", with("-c" + flags, c.patterns), in);
        Result countedx = runbinary("quarn", with("-xc" + flags, c.patterns), in);
        EXPECT_EQ(counted.out, std::to_string(count) + " matched\n");
        EXPECT_EQ(countedx.out, std::to_string(recs.records.size() - count) + " matched\n");
        for (const Result* r : {&plain, &plainx, &counted, &countedx}) {
            EXPECT_EQ(r->err, "");
            EXPECT_EQ(r->code, 0);
        }
    }
}

} // namespace
