// SPDX-License-Identifier: MIT
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"
#include "tests/kit/inproc.h"
#include "common/clean.h"
#include "common/cut.h"
#include "common/reader.h"
#include "tests/ref/text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace vemda;

namespace {

// Where a reader of the whole cleaned text begins a piece that is not joined
// to the one before: the places a chunk may begin.
std::set<size_t> recordstarts(const std::string& text, const CutRule& rule)
{
    std::set<size_t> starts;
    for (size_t pos = 0; pos < text.size();) {
        if (pos > 0 && (!rule.joins || text[pos] != '&'))
            starts.insert(pos);
        size_t nl = text.find('\n', pos);
        pos += std::min(nl == std::string::npos ? text.size() - pos : nl - pos + 1, rule.piece);
    }
    return starts;
}

// The facts of a cleaned chunk, read off it plainly.
ChunkFacts plainfacts(const std::string& text, size_t piece)
{
    ChunkFacts facts;
    facts.nul = text.find('\0') != std::string::npos;
    facts.joined = text.find("\n&") != std::string::npos;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        facts.longline |= end - pos > piece;
        pos = end;
    }
    return facts;
}

std::string cleaned(ChunkBuf& chunk, size_t piece, ChunkFacts* facts = nullptr)
{
    ChunkFacts got = cleanchunk(chunk, piece);
    if (facts != nullptr)
        *facts = got;
    return std::string(chunk.data.get(), chunk.size);
}

ChunkBuf bufof(const std::string& raw)
{
    ChunkBuf chunk;
    chunk.reserve(raw.size() + 1);
    std::copy(raw.begin(), raw.end(), chunk.data.get());
    chunk.size = raw.size();
    return chunk;
}

// Text that meets every rule often: short and long lines, lines of about a
// piece, "&" at line starts and at piece boundaries, NULs, carriage returns
// (runs of them, and between a newline and an "&"), a last line without a
// newline, and now and then a Ctrl-Z. huge allows lines longer than the
// reader looks for a newline in.
std::string generate(Gen& gen, size_t piece, bool huge)
{
    std::string in;
    for (size_t l = 0, lines = gen.below(40); l < lines; ++l) {
        size_t kind = gen.below(huge ? 300 : 10);
        size_t len = kind == 299 ? 70000 + gen.below(70000)
                     : kind % 10 < 5 ? gen.below(20)
                     : kind % 10 < 8 ? piece - 2 + gen.below(5)
                                     : piece * (2 + gen.below(30));
        if (gen.chance(5))
            in += gen.chance(3) ? "\r&" : "&";
        for (size_t k = 0; k < len; ++k) {
            size_t what = gen.below(60);
            in += what == 0 ? '\0' : what == 1 ? '\r' : what == 2 ? '&' : "abc "[gen.below(4)];
            if (k % piece == piece - 1 && gen.chance(4))
                in += '&';
        }
        if (l + 1 < lines || gen.chance(2))
            in += gen.chance(10) ? "\r\n" : "\n";
    }
    if (gen.chance(15))
        in.insert(gen.below(in.size() + 1), 1, '\x1a');
    return in;
}

TEST(Reader, CleanchunkDropsCarriageReturnsAndTellsTheFacts)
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

TEST(Reader, IscleanFindsEveryCarriageReturnCtrlZAndNul)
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

TEST(Reader, NextstopFindsTheFirstByteThatNeedsALook)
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

TEST(Reader, CleanchunkSeesEveryLongLineInPlainText)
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

TEST(Reader, ChunksBeginWhereRecordsBegin)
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

TEST(Reader, RangesOfARegularFile)
{
    // A file handed over as ranges for the threads to read: put together,
    // read and cleaned, they are the cleaned text up to any Ctrl-Z, each
    // begins where a Record does, and the one with the Ctrl-Z ends the input.
    // Stdin left part way into the file is read from there.
    Gen gen(8);
    for (int trial = 0; trial < 40; ++trial) {
        CutRule rule{134, gen.chance(2), SIZE_MAX};
        std::string raw;
        while (raw.size() < 400000)
            raw += generate(gen, rule.piece, false) + "\n";
        size_t skip = gen.chance(2) ? gen.below(1000) : 0;
        std::string text = ref::cleantext(raw.substr(skip));
        std::set<size_t> starts = recordstarts(text, rule);
        size_t chunksize = std::vector<size_t>{1, 1000, 50000}[gen.below(3)];
        SCOPED_TRACE("trial " + std::to_string(trial) + " chunk " + std::to_string(chunksize));
        TempFile file(raw);
        int fd = open(file.path().c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(lseek(fd, static_cast<off_t>(skip), SEEK_SET), static_cast<off_t>(skip));
        TextIn in(fd);
        Reader reader(in, rule, chunksize, true);
        std::string all;
        size_t ranges = 0;
        for (;;) {
            ChunkBuf chunk;
            Reader::Next next = reader.next(chunk);
            if (next == Reader::Next::end)
                break;
            // A range leaves the file's offset alone: small ones are read
            // with the look for their cut, large ones by their threads.
            ranges += chunk.fd >= 0 || lseek(fd, 0, SEEK_CUR) == static_cast<off_t>(skip);
            ASSERT_FALSE(fillchunk(chunk));
            // (A chunk may begin at the Ctrl-Z.)
            if (!all.empty() && all.size() < text.size()) {
                ASSERT_TRUE(starts.count(all.size())) << "a chunk begins at " << all.size();
            }
            ChunkFacts facts;
            all += cleaned(chunk, rule.piece, &facts);
            if (next == Reader::Next::last || facts.ended)
                break;
        }
        close(fd);
        EXPECT_GT(ranges, 0u);
        ASSERT_EQ(all, text);
    }
}

TEST(Reader, FileRangesReadApartAreTheFileInOrder)
{
    // The ranges a file's threads cut for themselves, each read alone and in
    // any order: put together they are the file from where they begin, each
    // begins where a Record does, and one too long for its room is left to
    // be read in order.
    Gen gen(9);
    for (int trial = 0; trial < 40; ++trial) {
        CutRule rule{134, gen.chance(2), SIZE_MAX};
        std::string raw;
        while (raw.size() < 300000)
            raw += generate(gen, rule.piece, gen.chance(4)) + "\n";
        std::erase(raw, '\x1a');
        std::set<size_t> starts = recordstarts(ref::cleantext(raw), rule);
        size_t chunksize = std::vector<size_t>{100, 4096, 50000}[gen.below(3)];
        size_t room = chunksize + std::vector<size_t>{0, 5000, 200000}[gen.below(3)];
        SCOPED_TRACE("trial " + std::to_string(trial) + " chunk " + std::to_string(chunksize) + " room " +
                     std::to_string(room));
        TempFile file(raw);
        int fd = open(file.path().c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        FileRanges ranges(fd, 0, static_cast<int64_t>(raw.size()), chunksize, rule);
        std::vector<uint64_t> order(ranges.count());
        for (uint64_t k = 0; k < order.size(); ++k)
            order[k] = k;
        for (size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[gen.below(i)]);
        std::vector<std::string> bytes(order.size());
        std::vector<int64_t> at(order.size(), -1);
        for (uint64_t k : order) {
            ChunkBuf chunk;
            ASSERT_FALSE(ranges.read(k, chunk, room));
            if (chunk.fd >= 0) {
                EXPECT_GT(chunk.length, room);
                ASSERT_FALSE(fillchunk(chunk));
            } else {
                EXPECT_LE(chunk.size, room);
            }
            bytes[k].assign(chunk.data.get(), chunk.size);
            if (chunk.size > 0)
                at[k] = chunk.at;
        }
        close(fd);
        std::string all;
        for (uint64_t k = 0; k < order.size(); ++k) {
            if (at[k] < 0)
                continue;
            ASSERT_EQ(static_cast<size_t>(at[k]), all.size()) << "range " << k;
            if (k > 0) {
                EXPECT_TRUE(starts.count(ref::cleantext(raw.substr(0, all.size())).size()))
                    << "range " << k << " begins at " << all.size();
            }
            all += bytes[k];
        }
        ASSERT_EQ(all, raw);
    }
}

TEST(Reader, FileRangesOfAFileThatHasShrunkEndWhereItNowEnds)
{
    // Cut for a file that has since lost its end: the ranges read are the
    // bytes it still has, and the one they end in says the input ends.
    Gen gen(10);
    for (int trial = 0; trial < 20; ++trial) {
        CutRule rule{134, false, SIZE_MAX};
        std::string raw;
        while (raw.size() < 100000)
            raw += generate(gen, rule.piece, false) + "\n";
        size_t now = gen.below(raw.size());
        size_t chunksize = std::vector<size_t>{100, 4096}[gen.below(2)];
        SCOPED_TRACE("trial " + std::to_string(trial) + " now " + std::to_string(now));
        TempFile file(raw);
        int fd = open(file.path().c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        FileRanges ranges(fd, 0, static_cast<int64_t>(raw.size()), chunksize, rule);
        ASSERT_EQ(truncate(file.path().c_str(), static_cast<off_t>(now)), 0);
        std::string all;
        size_t ends = 0;
        for (uint64_t k = 0; k < ranges.count(); ++k) {
            ChunkBuf chunk;
            bool shrunk = ranges.read(k, chunk, chunksize + 5000);
            if (chunk.fd >= 0)
                shrunk = fillchunk(chunk);
            ends += shrunk;
            all.append(chunk.data.get(), chunk.size);
        }
        close(fd);
        EXPECT_EQ(all, raw.substr(0, now));
        EXPECT_EQ(ends, 1u);
    }
}

TEST(Reader, ARecordTooLongForTheProgramIsCutAllTheSame)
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

TEST(Reader, ReadErrorComesAfterTheChunksBeforeIt)
{
    // What is read before the failure goes out up to the last place the
    // bytes tell a Record ends there; then the error.
    struct {
        std::string raw;
        bool joins;
        std::string before;
    } cases[] = {
        {"a\nb\nunf", false, "a\nb\n"},
        {"a\nb\nunf", true, "a\nb\n"},
        {"a\nb\n", true, "a\n"},  // what follows b is not known: it may be "&"
        {"a\nb\n", false, "a\nb\n"},
        {"a\n&b\n&c", true, ""},
        {"abcdefghijk", false, "abcdefghij"},  // two whole pieces of 5
        {"abcdefghijk", true, "abcdefghij"},
        {"abcde&ghijk", true, "abcde&ghij"},
        {"", false, ""},
    };
    for (const auto& c : cases)
        for (size_t block : {1, 4, 65536}) {
            SCOPED_TRACE(c.raw + " block " + std::to_string(block));
            TextIn in(memsource(c.raw, block, true));
            Reader reader(in, {5, c.joins, SIZE_MAX}, 1000, false);
            std::string got;
            ChunkBuf chunk;
            EXPECT_THROW(
                for (;;) {
                    if (reader.next(chunk) == Reader::Next::end)
                        break;
                    got += cleaned(chunk, 5);
                },
                ReadError);
            EXPECT_EQ(got, c.before);
        }
}

TEST(Reader, AChunkEndsWhenTheInputPauses)
{
    // A pipe whose writer has more to say, later: what is known to be whole
    // goes out before the reader waits (a Record whose follower has not come
    // may go on with "&"); the rest comes with the end. Before the read that
    // waits, the reader says so, once.
    for (bool joins : {false, true}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], "one\ntwo\n", 8), 8);
        TextIn in(fds[0]);
        int waits = 0;
        Reader reader(in, {134, joins, SIZE_MAX}, 1 << 20, false, [&] {
            ++waits;
            ASSERT_EQ(write(fds[1], "three\n", 6), 6);
            close(fds[1]);
        });
        ChunkBuf chunk;
        Reader::Next next = reader.next(chunk);
        EXPECT_EQ(next, Reader::Next::chunk);
        EXPECT_EQ(cleaned(chunk, 134), joins ? "one\n" : "one\ntwo\n");
        EXPECT_EQ(waits, 0);
        std::string rest;
        for (;;) {
            next = reader.next(chunk);
            if (next != Reader::Next::end)
                rest += cleaned(chunk, 134);
            if (next != Reader::Next::chunk)
                break;
        }
        EXPECT_EQ(waits, 1);
        EXPECT_EQ(rest, joins ? "two\nthree\n" : "three\n");
        close(fds[0]);
    }
}

TEST(Reader, NothingIsReadAfterCtrlZ)
{
    int reads = 0;
    TextIn in([&reads](char* dst, size_t) -> ssize_t {
        ++reads;
        std::copy_n("a\n\x1a" "b\n", 5, dst);
        return 5;
    });
    Reader reader(in, {134, true, SIZE_MAX}, 1, false);
    ChunkBuf chunk;
    Reader::Next next = reader.next(chunk);
    EXPECT_EQ(next, Reader::Next::last);
    EXPECT_EQ(cleaned(chunk, 134), "a\n");
    EXPECT_EQ(reads, 1);
}

} // namespace
