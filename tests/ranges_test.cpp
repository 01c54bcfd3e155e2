// SPDX-License-Identifier: MIT
#include "common/ranges.h"

#include <gtest/gtest.h>

using namespace vemda;

namespace {

// Checks how "start-end" arguments become a RangeTable: dokey parses one text into one slot and
// returns a code, and readranges fills the table from a whole list or leaves by ProgramExit, which
// fails turns into its message.
const Program PROG{"prog", "prog last change", nullptr};

TEST(Ranges, DokeyResults)
{
    // Numbers must lie in 1 to 2048, but their order is free: "3-2" passes. A missing or overlong
    // part gives -4, a value out of range or not a number -5: "12345-6" is -5, "123456-6" is -4.
    struct {
        const char* text;
        int result;
        int16_t start, end;
    } cases[] = {
        {"1-5", 0, 1, 5},       {"7-7", 0, 7, 7},       {"2048-2048", 0, 2048, 2048},
        {"3-2", 0, 3, 2},       {"1-2-3", 0, 1, 2},     {"1-5x", 0, 1, 5},
        {"+1-+5", 0, 1, 5},     {" 1- 5", 0, 1, 5},     {"12345-6", -5, 0, 0},
        {"1-002048", 0, 1, 2048}, {"1-0002048", -4, 0, 0}, {"1-2049", -5, 0, 0},
        {"0-5", -5, 0, 0},      {"x-5", -5, 0, 0},      {"5-", -4, 0, 0},
        {"5", -4, 0, 0},        {"", -4, 0, 0},         {"-5", -4, 0, 0},
        {"123456-6", -4, 0, 0}, {"5--3", -4, 0, 0},     {"1-1234567", -4, 0, 0},
        {"99999-5", -5, 0, 0},  {"1-99999", -5, 0, 0},  {"1-999999", -5, 0, 0},
        {"-0-5", -4, 0, 0},     {"1-x", -5, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RangeTable table{};
        // Neither zero nor a legal start, so a failed parse that wrote to the slot would show.
        table.kstart[3] = -1;
        EXPECT_EQ(dokey(table, c.text, 3), c.result);
        if (c.result == 0) {
            EXPECT_EQ(table.kstart[3], c.start);
            EXPECT_EQ(table.kend[3], c.end);
        } else {
            EXPECT_EQ(table.kstart[3], -1);
        }
    }
}

std::string fails(std::vector<const char*> args)
{
    try {
        readranges(PROG, static_cast<int>(args.size()), args.data());
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 255);
        return std::string(e.message.text());
    }
    // No exit gives an empty string, which matches none of the expected messages.
    return "";
}

TEST(Ranges, ReadRangesFillsTheTableInOrder)
{
    std::vector<const char*> ten{"1-1", "2-2", "3-3", "4-4", "5-5", "6-6", "7-7", "8-8", "9-9", "10-10"};
    RangeTable full = readranges(PROG, 10, ten.data());
    for (int i = 0; i < MAXKEYS; ++i) {
        EXPECT_EQ(full.kstart[i], i + 1);
        EXPECT_EQ(full.kend[i], i + 1);
    }
    // Descending on purpose: slots follow the arguments, unsorted.
    std::vector<const char*> two{"5-6", "1-2"};
    RangeTable part = readranges(PROG, 2, two.data());
    EXPECT_EQ(part.kstart[0], 5);
    EXPECT_EQ(part.kstart[1], 1);
    for (int i = 2; i < MAXKEYS; ++i)
        EXPECT_EQ(part.kstart[i], -1);
}

TEST(Ranges, ReadRangesFailures)
{
    EXPECT_EQ(fails({"1-1", "1-1", "1-1", "1-1", "1-1", "1-1", "1-1", "1-1", "1-1", "1-1", "1-1"}),
              "prog: more than 10 keys\n");
    // The count is checked before any parsing, or "x" would give -4.
    EXPECT_EQ(fails({"x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x"}), "prog: more than 10 keys\n");
    // The first bad argument decides the code, as the swapped pair shows.
    EXPECT_EQ(fails({"1-2", "0-3", "x"}), "prog: error in dokey -5\n");
    EXPECT_EQ(fails({"1-2", "x", "0-3"}), "prog: error in dokey -4\n");
}

} // namespace
