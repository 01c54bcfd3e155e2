// SPDX-License-Identifier: MIT
#include "common/clean.h"
#include "common/reader.h"
#include "tests/chunks.h"
#include "tests/kit/gen.h"
#include "tests/ref/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vemda;
using namespace vemda::chunktest;

namespace {

ChunkBuf bufof(const std::string& raw)
{
    ChunkBuf chunk;
    chunk.reserve(raw.size() + 1);
    std::copy(raw.begin(), raw.end(), chunk.data.get());
    chunk.size = raw.size();
    return chunk;
}

TEST(Clean, CleanchunkDropsCarriageReturnsAndTellsTheFacts)
{
    struct {
        std::string raw, clean;
        bool nul, joined, longline;
    } cases[] = {
        {"ab\ncd\n", "ab\ncd\n", false, false, false},
        {"a\r\nb\r\n", "a\nb\n", false, false, false},
        {"a\n\r&b\n", "a\n&b\n", false, true, false},
        {"&a\n", "&a\n", false, false, false},  // the chunk's own start joins nothing
        {"a&\nb\n", "a&\nb\n", false, false, false},
        {std::string("a\0b\n", 4), std::string("a\0b\n", 4), true, false, false},
        {"abcd\n", "abcd\n", false, false, false},  // four characters and the newline: one piece of 5
        {"abcde\n", "abcde\n", false, false, true},
        {"abcdef", "abcdef", false, false, true},
        {"ab\r\r\rcd\r\ne", "abcd\ne", false, false, false},
        {"\r\r\r", "", false, false, false},
        {"ab\r\n\x1a" "cd\n", "ab\n", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.raw));
        // The same bytes at every place in a 64-byte block, after short lines;
        // only at the chunk's start is an "&" no continuation.
        for (size_t lead : {0, 1, 2, 61, 63, 64, 129}) {
            std::string before = std::string(lead % 2, '\n');
            for (size_t k = 0; k < lead / 2; ++k)
                before += "x\n";
            ChunkBuf chunk = bufof(before + c.raw);
            ChunkFacts facts;
            EXPECT_EQ(cleaned(chunk, 5, &facts), before + c.clean);
            EXPECT_EQ(facts.nul, c.nul);
            EXPECT_EQ(facts.joined, c.joined || (lead > 0 && c.clean.starts_with('&')));
            EXPECT_EQ(facts.longline, c.longline);
            // Cleaned only from where the lines before end, which hold
            // nothing to clean: the same text and facts.
            ChunkBuf rest = bufof(before + c.raw);
            ChunkFacts restfacts = cleanchunk(rest, 5, before.size());
            EXPECT_EQ(std::string(rest.data.get(), rest.size), before + c.clean);
            EXPECT_EQ(restfacts.nul, facts.nul);
            EXPECT_EQ(restfacts.joined, facts.joined);
            EXPECT_EQ(restfacts.longline, facts.longline);
            EXPECT_EQ(restfacts.ended, facts.ended);
        }
    }
}

TEST(Clean, IscleanFindsEveryCarriageReturnCtrlZAndNul)
{
    // Text of 600 bytes: whole groups of 256 and a tail, with the bytes that
    // need no cleaning but other looks ("&", NUL) here and there, and bytes
    // that share a half with a carriage return, a Ctrl-Z or a NUL.
    std::string text;
    for (size_t i = 0; text.size() < 600; ++i)
        text += i % 7 == 0 ? std::string("&a\0b\n", 5) : i % 5 == 0 ? "-:}j\x8d\x9a\xfd\x1d\x0a\x80\xf0\n" : "some words\n";
    text.resize(600);
    std::string nonul = text;
    std::replace(nonul.begin(), nonul.end(), '\0', 'z');
    EXPECT_TRUE(isclean(text.data(), text.size()));
    EXPECT_FALSE(isclean(text.data(), text.size(), true));
    EXPECT_TRUE(isclean(nonul.data(), nonul.size(), true));
    struct {
        char c;
        const std::string& text;
        bool nul;
    } cases[] = {{'\r', text, false}, {'\x1a', text, false}, {'\r', nonul, true}, {'\x1a', nonul, true}, {'\0', nonul, true}};
    for (const auto& k : cases)
        for (size_t at = 0; at < k.text.size(); ++at) {
            std::string raw = k.text;
            raw[at] = k.c;
            EXPECT_FALSE(isclean(raw.data(), raw.size(), k.nul)) << int(k.c) << " at " << at;
            // The bytes before it are clean all the same.
            EXPECT_TRUE(isclean(raw.data(), at, k.nul)) << int(k.c) << " at " << at;
        }
}

TEST(Clean, NextstopFindsTheFirstByteThatNeedsALook)
{
    // Whole 64-byte blocks and a tail, of bytes that share a half with one
    // looked for; each byte looked for goes at every place, with an "&"
    // further on, and a NUL counts only under nul.
    std::string text;
    while (text.size() < 300)
        text += std::string(" 0\x86\x16\x36-=\x1d\x8d\n*\x8a\x10\x90\xa6words ");
    text.resize(300);
    auto first = [](const std::string& s, size_t n, bool nul) {
        for (size_t i = 0; i < n; ++i)
            if (s[i] == '\r' || s[i] == '\x1a' || s[i] == '&' || (nul && s[i] == '\0'))
                return i;
        return n;
    };
    EXPECT_EQ(nextstop(text.data(), text.size(), true), text.size());
    for (char c : {'\r', '\x1a', '&', '\0'})
        for (bool nul : {false, true})
            for (size_t at = 0; at < text.size(); ++at) {
                std::string raw = text;
                raw[at] = c;
                raw[(at + 37) % raw.size()] = '&';
                for (size_t n : {raw.size(), at})
                    EXPECT_EQ(nextstop(raw.data(), n, nul), first(raw, n, nul)) << int(c) << " at " << at << " of " << n;
            }
}

TEST(Clean, CleanchunkSeesEveryLongLineInPlainText)
{
    // Plain text, where most blocks need no closer look, with lines about a
    // block or two long: a line one byte past the piece must show wherever
    // it lies, also right after a block with a carriage return, an "&" line
    // or a NUL.
    Gen gen(34);
    for (int trial = 0; trial < 2000; ++trial) {
        std::string raw;
        for (size_t l = 0, lines = gen.below(60); l < lines; ++l) {
            size_t kind = gen.below(10);
            size_t len = kind < 4 ? gen.below(64) : kind < 9 ? 60 + gen.below(80) : 120 + gen.below(200);
            if (gen.chance(20))
                raw += std::vector<std::string>{"&", "\r", std::string(1, '\0')}[gen.below(3)];
            for (size_t k = 0; k < len; ++k)
                raw += static_cast<char>('a' + (k + l) % 26);
            raw += '\n';
        }
        for (size_t piece : {127, 128, 134, 200, 1349}) {
            SCOPED_TRACE(testing::PrintToString(raw) + " piece " + std::to_string(piece));
            ChunkBuf chunk = bufof(raw);
            ChunkFacts facts;
            std::string text = cleaned(chunk, piece, &facts);
            ASSERT_EQ(text, ref::cleantext(raw));
            ChunkFacts want = plainfacts(text, piece);
            ASSERT_EQ(facts.nul, want.nul);
            ASSERT_EQ(facts.joined, want.joined);
            ASSERT_EQ(facts.longline, want.longline);
        }
    }
}

} // namespace
