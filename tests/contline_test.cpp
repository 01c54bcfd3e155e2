// SPDX-License-Identifier: MIT
#include "common/cmdline.h"
#include "common/contline.h"
#include "tests/kit/inproc.h"

#include <gtest/gtest.h>

using namespace vemda;

namespace {

// Checks how fgetsc puts a line and the "&" lines that continue it together into one record. The
// tables go through readall, which calls fgetsc on an in-memory source until it returns null and
// keeps the records and the text of a fatal error. The tests of the end flag call fgetsc
// themselves, since readall does not hand that flag on.
struct Records {
    std::vector<std::string> records;
    std::string fatal;  // message of a fatal error, if one ended the reading
};

Records readall(const std::string& input, size_t block = TextIn::BLOCK)
{
    TextIn in(memsource(input, block));
    char buf[2048];
    int16_t eof = 0;
    Records got;
    // The records read before a fatal error stay in got, so a test can check both.
    try {
        while (fgetsc(buf, in, 2048, eof) != nullptr)
            got.records.emplace_back(buf);
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 255);
        got.fatal = e.message.text();
    }
    return got;
}

using V = std::vector<std::string>;

// A piece holds at most 134 bytes, its newline included: 133 letters and a newline are one record,
// 134 letters leave the newline as a second. A piece that starts with "&" is joined even when it
// is the rest of a cut line. A NUL ends its piece, and the next one is joined on there:
// "a\n&b\0c\n&d\n" gives "a\n&b&d\n".
TEST(Contline, FgetscRecords)
{
    const std::string l200(200, 'x');
    const std::string l134(134, 'y');
    const std::string l133(133, 'z');
    struct {
        std::string input;
        V records;
    } cases[] = {
        {"a\n&b\nc\n", {"a\n&b\n", "c\n"}},
        {"&a\nb\n", {"&a\n", "b\n"}},
        {"a\n &b\n", {"a\n", " &b\n"}},
        {"a\n\n&x\nb\n", {"a\n", "\n&x\n", "b\n"}},
        {"a\nlast", {"a\n", "last"}},
        {l200 + "\n", {l200.substr(0, 134), l200.substr(134) + "\n"}},
        {l134 + "\n", {l134, "\n"}},
        {l133 + "\n", {l133 + "\n"}},
        {l134 + "&rest\n", {l134 + "&rest\n"}},
        {std::string("ab\0cd\nx\n", 8), {"ab", "x\n"}},
        {std::string("a\n&b\0c\n&d\n", 10), {"a\n&b&d\n"}},
        {"a\r\n&b\r\n\x1a" "c\n", {"a\n&b\n"}},
        {"", {}},
        {"&", {"&"}},
    };
    // Small blocks part a newline from the "&" after it, so the look ahead must work across
    // blocks.
    for (const auto& c : cases)
        for (size_t block : {1, 5, 65536}) {
            SCOPED_TRACE(c.input.substr(0, 40) + " block " + std::to_string(block));
            Records got = readall(c.input, block);
            EXPECT_EQ(got.records, c.records);
            EXPECT_EQ(got.fatal, "");
        }
}

// A continued Record of the given length, made of a 134-character first piece
// and continuation pieces "&", letters and a newline.
std::string longrecord(size_t length)
{
    std::string rec(133, 'a');
    rec += '\n';
    while (rec.size() + 134 <= length)
        rec.append("&").append(132, 'b').append("\n");
    // For 2047 the loop stops at 15 * 134 = 2010 bytes, which leaves 35 letters between "&" and
    // the newline. The length must leave at least 2 bytes here, or the unsigned subtraction wraps.
    size_t last = length - rec.size() - 2;
    rec.append("&").append(last, 'c').append("\n");
    return rec;
}

TEST(Contline, FgetscTheLongestRecord)
{
    // With its closing NUL this record just fills the 2048 bytes of the buffer; one byte more is
    // fatal.
    std::string rec = longrecord(2047);
    ASSERT_EQ(rec.size(), 2047u);
    EXPECT_EQ(readall(rec + "next\n").records, (V{rec, "next\n"}));

    std::string over = longrecord(2048);
    ASSERT_EQ(over.size(), 2048u);
    Records got = readall("first\n" + over + "next\n");
    EXPECT_EQ(got.records, V{"first\n"});
    EXPECT_EQ(got.fatal, "fgetsc: continued line too long");
}

TEST(Contline, FgetscNothingIsReadOnceTheEndIsSeen)
{
    int reads = 0;
    bool given = false;
    TextIn in([&](char* dst, size_t) -> ssize_t {
        ++reads;
        if (given)
            return 0;
        given = true;
        dst[0] = 'a';
        return 1;
    });
    char buf[2048];
    int16_t eof = 0;
    EXPECT_NE(fgetsc(buf, in, 2048, eof), nullptr);
    EXPECT_EQ(eof, -1);
    // The flag was set along with the last record, so the second call must return null without
    // asking the source again.
    int seen = reads;
    EXPECT_EQ(fgetsc(buf, in, 2048, eof), nullptr);
    EXPECT_EQ(reads, seen);
}

TEST(Contline, FgetscEmptyInputLeavesTheFlag)
{
    TextIn in(memsource(""));
    char buf[2048];
    int16_t eof = 0;
    // Null is the sign of the end here: a caller that looked at the flag alone would miss it.
    EXPECT_EQ(fgetsc(buf, in, 2048, eof), nullptr);
    EXPECT_EQ(eof, 0);
}

} // namespace
