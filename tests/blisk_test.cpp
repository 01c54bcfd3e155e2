// SPDX-License-Identifier: MIT
#include "blisk/blisk.h"
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"
#include "tests/kit/inproc.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vemda;
using namespace vemda::blisk;

namespace {

// Checks the search for bad bytes and their naming by direct calls, then runs the program on files
// and compares its reports, messages and exit code exactly. A report is a line number, a colon and
// either the line with bad bytes shown by name or the line as read behind a too-long mark. Most
// file tests go through checkcases, which expects success and no messages; a read that fails
// midway is simulated in process instead.
const std::string HELP = testdata("help/blisk.txt");
const std::string VERSION = testdata("version/blisk.txt");
const std::string CANTOPEN = "blisk: can't open input file\n";

// Takes bytes as numbers, so control codes can be listed without escapes and a 0 would not cut the
// string short.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

TEST(Blisk, FindbadAgreesWithBadcharAtEveryOffset)
{
    // Every byte value at every position of runs longer and shorter than a
    // word, among the good bytes closest to the limits.
    for (char fill : {' ', '~', 'a'}) {
        for (int v = 0; v < 256; ++v) {
            for (size_t len = 1; len <= 20; ++len) {
                for (size_t at = 0; at < len; ++at) {
                    std::string s(len, fill);
                    s[at] = static_cast<char>(v);
                    // Values from 128 up turn negative in int8_t, which is how badchar sees them.
                    // A result equal to the end pointer means that no bad byte was found.
                    const char* want = badchar(static_cast<int8_t>(v)) ? s.data() + at : s.data() + len;
                    ASSERT_EQ(findbad(s.data(), s.data() + len), want) << "byte " << v << " at " << at << "/" << len;
                }
            }
        }
    }
}

TEST(Blisk, FindbadFirstOfSeveralBadBytes)
{
    // A borrow or carry out of one bad byte must not hide it or mark an
    // earlier good one.
    for (int v : {0x00, 0x1f, 0x7f, 0x80, 0xff}) {
        for (int later : {0x00, 0x0a, 0x1f, 0x7f, 0xff}) {
            for (size_t at = 0; at < 15; ++at) {
                std::string s(16, '~');
                s[at] = static_cast<char>(v);
                s[at + 1] = static_cast<char>(later);
                ASSERT_EQ(findbad(s.data(), s.data() + s.size()), s.data() + at) << v << " " << later << " " << at;
            }
        }
    }
    // '!' and '}' lie just inside the limits ' ' and '~', so a range test that is off by one shows
    // here.
    std::string good = "  ~~ ~ ~~~ ~  ~ ~ ~~~~  !}";
    EXPECT_EQ(findbad(good.data(), good.data() + good.size()), good.data() + good.size());
}

TEST(Blisk, BmsgNames)
{
    // Bytes above 127 are named by their signed value: 0xe9 is 233 - 256 = -23. Good characters
    // have no name and give "bmsg err".
    struct {
        int value;
        std::string_view name;
    } cases[] = {
        {0, "nul"},        {1, "soh"},       {8, "bs"},         {9, "ht"},          {10, "lf"},   {13, "cr"},
        {25, "em"},        {26, "sub"},      {27, "esc"},       {31, "us"},         {127, "del"}, {-23, "-23 dec"},
        {-128, "-128 dec"}, {-1, "-1 dec"},   {-100, "-100 dec"}, {32, "bmsg err"},  {65, "bmsg err"},
        {126, "bmsg err"},
    };
    for (const auto& c : cases) {
        char name[NAMEBUF];
        // Without the fill, a zero left in the buffer could stand in for the terminator that bmsg
        // has to write.
        std::fill(std::begin(name), std::end(name), 'X');
        size_t n = bmsg(static_cast<int8_t>(c.value), name);
        EXPECT_EQ(std::string_view(name), c.name) << c.value;
        EXPECT_EQ(n, c.name.size()) << c.value;
    }
}

TEST(Blisk, CommandLine)
{
    TempFile tab("a\tb\n");
    // Only the first argument can be an option, and only when it matches exactly: -vv and -x are
    // taken as file names and fail to open. After a file name, -v is ignored.
    runcases("blisk", {
        {{}, "", HELP, "", 0},
        {{"-v"}, "", VERSION, "", 0},
        {{"-V"}, "", VERSION, "", 0},
        {{"-v", tab.path()}, "", VERSION, "", 0},
        {{"-?"}, "", HELP, "", 0},
        {{"-?", tab.path()}, "", HELP, "", 0},
        {{tab.path(), "-v"}, "", "1: a<ht>b\n", "", 0},
        {{tab.path(), "other", "more"}, "", "1: a<ht>b\n", "", 0},
        {{"-vv"}, "", "", CANTOPEN, 255},
        {{"-x"}, "", "", CANTOPEN, 255},
        {{""}, "", "", CANTOPEN, 255},
        {{tempdir() + "blisk_no_such_file"}, "", "", CANTOPEN, 255},
        {{testdatapath("")}, "", "", CANTOPEN, 255},
    });
}

struct FileCase {
    std::string bytes;
    std::string out;
};

void checkcases(const std::vector<FileCase>& cases)
{
    for (const FileCase& c : cases) {
        TempFile file(c.bytes);
        Result r = runbinary("blisk", {file.path()});
        // PrintToString shows control bytes as escapes, so a failing input can be read in the
        // trace.
        SCOPED_TRACE("input: " + testing::PrintToString(c.bytes));
        expectrun(r, c.out, "", 0);
    }
}

TEST(Blisk, EachBadCharacterOfALineIsShownByItsName)
{
    // The row of numbered control codes leaves out 0, 9, 10, 13 and 26, which have their own
    // treatment in other rows. "a\x7f" is split from "b" because b is a hex digit and would join
    // the escape. Strings holding a NUL give their length, or they would end there.
    checkcases({
        {"", ""},
        {"plain text, all printable ~ !\n\nmore\n", ""},
        {"\n\n\n", ""},
        {"total\t42\n", "1: total<ht>42\n"},
        {"ok\n\tx\ty\t\nok\n", "2: <ht>x<ht>y<ht>\n"},
        {"a\x7f" "b\n", "1: a<del>b\n"},
        {"caf\xe9\n", "1: caf<-23 dec>\n"},
        {"\x80\xff\x81\xfe\n", "1: <-128 dec><-1 dec><-127 dec><-2 dec>\n"},
        {bytes({1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31,
                '\n'}),
         "1: <soh><stx><etx><eot><enq><ack><bel><bs><vt><ff><so><si><dle><dc1><dc2><dc3><dc4><nak><syn><etb>"
         "<can><em><esc><fs><gs><rs><us>\n"},
        // Carriage returns vanish before the check, wherever they stand.
        {"ab\r\ncd\r\n", ""},
        {"a\rb\r\r\n\r", ""},
        {"a\r\tb\r\n", "1: a<ht>b\n"},
        // Ctrl-Z ends the input; what it cuts off is a last line without newline.
        {"ok\n\x1a\tbad\n", ""},
        {"a\tb\x1a\tc\n", "1: a<ht>b\n"},
        // A NUL ends the text of its line, even a long one.
        {std::string("ab\0\tcd\n", 7), ""},
        {std::string("\tab\0\tcd\n", 8), "1: <ht>ab\n"},
        {std::string("x\0", 2) + std::string(300, '\t') + "\n", ""},
        {std::string("\0\n\tz\n", 5), "2: <ht>z\n"},
        // Last line without a newline.
        {"ok\nlast\tline", "2: last<ht>line\n"},
        {"\xe9", "1: <-23 dec>\n"},
    });
}

TEST(Blisk, LineLengths)
{
    auto x = [](size_t n) { return std::string(n, 'x'); };
    const std::string LONG = ": <line too long>";
    checkcases({
        {x(134) + "\n", ""},
        {x(135) + "\n", "1" + LONG + x(135) + "\n"},
        {x(136) + "\n", "1" + LONG + x(136) + "\n"},
        {"a\n" + x(135) + "\nb\n", "2" + LONG + x(135) + "\n"},
        {x(135), ""},
        {x(136), "1" + LONG + x(136)},
        // The too-long report shows the line as read, then the display.
        {x(70) + "\t" + x(70) + "\n", "1" + LONG + x(70) + "\t" + x(70) + "\n1: " + x(70) + "<ht>" + x(70) + "\n"},
        {x(200) + "\xff", "1" + LONG + x(200) + "\xff" + "1: " + x(200) + "<-1 dec>\n"},
        // Input lines of at most 1349 characters; a longer line uses more numbers.
        {x(1348) + "\n", "1" + LONG + x(1348) + "\n"},
        {x(1349) + "\n\t\n", "1" + LONG + x(1349) + "3: <ht>\n"},
        {x(1350) + "\n\t\n", "1" + LONG + x(1349) + "3: <ht>\n"},
        {x(1349 + 136) + "\n", "1" + LONG + x(1349) + "2" + LONG + x(136) + "\n"},
        {x(1349) + "\t" + x(10) + "\n", "1" + LONG + x(1349) + "2: <ht>" + x(10) + "\n"},
        {x(2 * 1349), "1" + LONG + x(1349) + "2" + LONG + x(1349)},
    });
}

TEST(Blisk, DosFileFixture)
{
    // Tabs, a DEL, accented bytes, CR LF line ends, a NUL and an early Ctrl-Z.
    Result r = runbinary("blisk", {testdatapath("blisk_dos.txt")});
    expectrun(r,
              "2: name<ht>qty<ht>price\n"
              "4: caf<-126 dec> cr<-120 dec>me<ht>1<ht>2.50\n"
              "5: bell <bel> and <del> and esc <esc>\n"
              "7: <ht>indented\n",
              "", 0);
}

TEST(Blisk, LargeFileAcrossBlocks)
{
    // Lines of every length up to past 1349 fall across the 64 KiB blocks at
    // every offset; line numbers go well past 32767.
    std::string in, want;
    long lineno = 0;
    for (int i = 0; i < 60000; ++i) {
        // 37 and 150 share no factor, so any 150 lines in a row have every length from 0 to 149.
        size_t len = static_cast<size_t>((i * 37) % 150);
        std::string line(len, static_cast<char>('a' + i % 26));
        bool bad = i % 97 == 5 && len > 0;
        // These lines get no tab, so bad is cleared to keep the expected text in step. The length
        // is odd-numbered input's (i * 37) % 150, never 0 here, so each of them is read in two
        // parts.
        if (i % 1000 == 999) {
            line = std::string(1349 + len, '=');
            bad = false;
        }
        if (bad)
            line[len / 2] = '\t';
        in += line + "\n";
        // The first part holds no newline, so its report runs straight into whatever comes next.
        // The rest, newline included, takes a number of its own and is reported only above 135: at
        // len 134 it is silent, at 135 it is too long.
        if (line.size() > 1349) {
            want += std::to_string(++lineno) + ": <line too long>" + line.substr(0, 1349);
            std::string rest = line.substr(1349) + "\n";
            ++lineno;
            if (rest.size() > 135)
                want += std::to_string(lineno) + ": <line too long>" + rest;
            continue;
        }
        ++lineno;
        // The too-long report comes first and shows the tab as read; the display with <ht> follows
        // under the same number.
        if (line.size() + 1 > 135)
            want += std::to_string(lineno) + ": <line too long>" + line + "\n";
        if (bad)
            want += std::to_string(lineno) + ": " + line.substr(0, len / 2) + "<ht>" + line.substr(len / 2 + 1) + "\n";
    }
    in += "\x01";
    want += std::to_string(lineno + 1) + ": <soh>\n";
    // Guards the test itself: the 60 long lines count twice, giving 60060, beyond a signed 16-bit
    // counter.
    ASSERT_GT(lineno, 32768);
    TempFile file(in);
    Result r = runbinary("blisk", {file.path()});
    expectrun(r, want, "", 0);
}

// Calls checkfile on the given stream directly, without options or a file to open, so that the
// test can supply an input that fails.
void checkbody(const Program&, Streams io, int, const char* const[])
{
    ChunkOut out(io.out, 0);
    checkfile(io.in, out, 0);
}

TEST(Blisk, ReadErrorAfterReports)
{
    // The reports before the failure stay written; the unfinished line is not checked.
    InProc how;
    how.input = "ok\n\tx\nun\tfinished";
    how.blocks = {4};
    how.readfail = true;
    expectrun(runinproc(BLISK, checkbody, {"blisk", "file"}, how), "2: <ht>x\n", "blisk: read error\n", 255);
}

TEST(Blisk, WriteError)
{
    // The tab matters: a file without bad bytes writes nothing, so no write could fail.
    TempFile file("\t\n");
    runstreamcases("blisk", {
        {STDOUT_FULL, {file.path()}, "", "", "blisk: write error\n", 255},
        {STDOUT_FULL, {"-v"}, "", "", "blisk: write error\n", 255},
        {STDOUT_FULL, {}, "", "", "blisk: write error\n", 255},
    });
}

} // namespace
