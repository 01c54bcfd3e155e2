// SPDX-License-Identifier: MIT
#include "tests/kit/inproc.h"
#include "common/textin.h"

#include <gtest/gtest.h>

using namespace vemda;

namespace {

// Everything getc delivers, read through blocks of the given size.
std::string drain(const std::string& raw, size_t block)
{
    TextIn in(memsource(raw, block));
    std::string got;
    // c is an int so that the byte 0xff arrives as 255 and is not taken for the negative value
    // that marks the end.
    for (int c; (c = in.getc()) >= 0;)
        got += static_cast<char>(c);
    return got;
}

TEST(TextIn, DropsCarriageReturnsAndEndsAtCtrlZ)
{
    // The literal "ab\x1a" "cd\n" is split because a hex escape would otherwise swallow the c and
    // d after it. The case with a NUL gives its length, 4, since a plain literal would end at the
    // NUL.
    struct {
        std::string raw, clean;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"\r\r\rx\r", "x"},
        {"ab\x1a" "cd\n", "ab"},
        {"\x1a", ""},
        {"a\r\x1a\r\n", "a"},
        {std::string("n\0l\n", 4), std::string("n\0l\n", 4)},
        {"\xff\x80\n", "\xff\x80\n"},
    };
    for (const auto& c : cases)
        for (size_t block : {1, 2, 3, 7, 65536}) {
            SCOPED_TRACE(c.raw + " block " + std::to_string(block));
            EXPECT_EQ(drain(c.raw, block), c.clean);
        }
}

TEST(TextIn, NothingIsReadAfterCtrlZ)
{
    int reads = 0;
    // This source has no end of its own: each call would deliver another Ctrl-Z. A count of one
    // read therefore shows that the second getc answers from the remembered end.
    TextIn in([&reads](char* dst, size_t) -> ssize_t {
        ++reads;
        dst[0] = 0x1a;
        return 1;
    });
    EXPECT_EQ(in.getc(), -1);
    EXPECT_EQ(in.getc(), -1);
    EXPECT_EQ(reads, 1);
}

TEST(TextIn, PushBackAcrossBlocks)
{
    // With one-byte blocks, b is the last byte of its block when it is pushed back, and it must
    // still come out before the end is reported.
    TextIn in(memsource("ab", 1));
    EXPECT_EQ(in.getc(), 'a');
    EXPECT_EQ(in.getc(), 'b');
    in.ungetc('b');
    EXPECT_EQ(in.getc(), 'b');
    EXPECT_EQ(in.getc(), -1);
}

TEST(TextIn, PiecesStopAfterNewlineOrAtTheLimit)
{
    for (size_t block : {1, 3, 65536}) {
        TextIn in(memsource("abcdef\ngh\nij", block));
        char buf[16];
        std::vector<std::string> pieces;
        // A length of 0 means the end. With a limit of 4, "abcdef\n" is cut into "abcd" and
        // "ef\n", whatever the block size.
        for (size_t n; (n = in.getpiece(buf, 4)) > 0;)
            pieces.emplace_back(buf, n);
        EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "ef\n", "gh\n", "ij"})) << block;
    }
}

TEST(TextIn, ReadErrorIsNotTheEnd)
{
    // The third argument makes the source fail after its bytes. Both bytes are delivered first,
    // and only then does getc throw where a normal end would give -1.
    TextIn in(memsource("xy", 65536, true));
    EXPECT_EQ(in.getc(), 'x');
    EXPECT_EQ(in.getc(), 'y');
    EXPECT_THROW(in.getc(), ReadError);
}

} // namespace
