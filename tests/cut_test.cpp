// SPDX-License-Identifier: MIT
#include "common/cut.h"
#include "common/reader.h"
#include "tests/chunks.h"
#include "tests/kit/gen.h"
#include "tests/kit/inproc.h"
#include "tests/ref/text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vemda;
using namespace vemda::chunktest;

namespace {

TEST(Cut, ChunksBeginWhereRecordsBegin)
{
    // Under every rule, chunk size and block size the chunks put together
    // are the cleaned text, each begins where a reader of the whole text
    // begins a Record or line, and the facts of each are true.
    Gen gen(21);
    for (int trial = 0; trial < 3000; ++trial) {
        CutRule rule{gen.chance(2) ? size_t{5} : size_t{134}, gen.chance(2), SIZE_MAX};
        size_t chunksize = std::vector<size_t>{1, 2, 7, 64, 300, 100000}[gen.below(6)];
        std::string raw = generate(gen, rule.piece, chunksize >= 300);
        std::string text = ref::cleantext(raw);
        std::set<size_t> starts = recordstarts(text, rule);
        size_t block = std::vector<size_t>{1, 3, 64, 1000, TextIn::BLOCK}[gen.below(5)];
        SCOPED_TRACE(testing::PrintToString(raw) + " piece " + std::to_string(rule.piece) +
                     (rule.joins ? " joins" : "") + " chunk " + std::to_string(chunksize) + " block " +
                     std::to_string(block));
        TextIn in(memsource(raw, block));
        Reader reader(in, rule, chunksize, false);
        std::string all;
        for (;;) {
            ChunkBuf chunk;
            Reader::Next next = reader.next(chunk);
            if (next == Reader::Next::end)
                break;
            ASSERT_GT(chunk.size, 0u);
            if (!all.empty()) {
                ASSERT_TRUE(starts.count(all.size())) << "a chunk begins at " << all.size();
            }
            ChunkFacts facts;
            std::string part = cleaned(chunk, rule.piece, &facts);
            ChunkFacts want = plainfacts(part, rule.piece);
            ASSERT_EQ(facts.nul, want.nul);
            ASSERT_EQ(facts.joined, want.joined);
            ASSERT_EQ(facts.longline, want.longline);
            all += part;
            if (next == Reader::Next::last)
                break;
        }
        ASSERT_EQ(all, text);
    }
}

TEST(Cut, ARecordTooLongForTheProgramIsCutAllTheSame)
{
    // Every line continues the one before, so no Record begins anywhere: the
    // reader cuts past joinmax kept bytes, where the program must have stopped.
    std::string raw;
    for (int k = 0; k < 20000; ++k)
        raw += "&\r\rline\n";
    TextIn in(memsource(raw));
    Reader reader(in, {134, true, 1000}, 10, false);
    ChunkBuf chunk;
    ASSERT_NE(reader.next(chunk), Reader::Next::end);
    std::string part = cleaned(chunk, 134);
    EXPECT_EQ(part.size(), ref::cleantext(raw.substr(0, 10)).size() + 1001);
}

} // namespace
