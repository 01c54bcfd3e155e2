// SPDX-License-Identifier: MIT
// blisk against hostile files, names and streams: every case ends with its
// exact report and exit code.
#include "tests/ref/blisk.h"
#include "tests/kit/allocfail.h"
#include "blisk/blisk.h"
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"

#include <gtest/gtest.h>

using namespace vemda;
using namespace vemda::blisk;

namespace {

const std::string VERSION = testdata("version/blisk.txt");
const std::string CANTOPEN = "blisk: can't open input file\n";

TEST(BliskHostile, RandomAndHugeFiles)
{
    // Every report comes out as the rules give it: raw random bytes end at
    // their first Ctrl-Z; without Ctrl-Z a megabyte of every byte value is
    // some 5000 input lines with reports. A line of 5 MB without a newline is
    // read in parts of 1349 characters, each too long and each reported
    // without a newline of its own; NULs hide what follows them on a line.
    std::string raw = randombytes(1 << 20, 11);
    std::string noeof = withoutctrlz(raw);
    std::string huge = plaintext(5 << 20);
    std::string tabs = huge;
    for (size_t i = 700; i < tabs.size(); i += 1000)
        tabs[i] = '\t';
    std::string nuls(1 << 20, '\0');
    std::string nullines;
    for (int i = 0; i < 20000; ++i)
        nullines += std::string("ok\0\t\x80\n", 6) + std::string(200, '\0') + "\n" + std::string("x\0", 2) + std::string(300, 'y') + "\n";
    struct {
        const char* what;
        const std::string& bytes;
        size_t reports;  // report lines that the rules give
        bool atleast;    // or at least that many
    } cases[] = {
        {"raw random bytes", raw, 0, true},
        {"random bytes without Ctrl-Z", noeof, 5000, true},
        {"5 MB line", huge, 3887, false},  // 5 MB in parts of 1349, the last of 666 characters
        {"5 MB line with tabs", tabs, 3887 + 3887, false},
        {"1 MB of NULs", nuls, 0, false},
        {"NULs in every line", nullines, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ref::BliskReport> want = ref::bliskref(c.bytes);
        if (c.atleast)
            ASSERT_GE(want.size(), c.reports);
        else
            ASSERT_EQ(want.size(), c.reports);
        TempFile file(c.bytes);
        Result r = runbinary("blisk", {file.path()});
        std::string wanted = ref::joined(want);
        expectrun(r, wanted, "", 0);
    }
}

TEST(BliskHostile, TextWithRareFaults)
{
    // Text as it mostly is, printable lines of every length around the
    // limit of 135, with now and then a bad byte (a tab, DEL, a byte above
    // 127, a control, a NUL) anywhere in a line, its first byte or its last
    // included: every report, and every line number, as the rules give them.
    const char faults[] = {'\t', '\x7f', '\x80', '\xff', '\x01', '\x1f', '\0', '\r'};
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Gen gen(seed);
        std::string in;
        for (size_t i = 0, lines = 200 + gen.below(3000); i < lines; ++i) {
            size_t len = gen.chance(8) ? 120 + gen.below(40) : gen.chance(50) ? 1300 + gen.below(100) : gen.below(80);
            std::string line(len, ' ');
            for (char& c : line)
                c = static_cast<char>(' ' + gen.below(95));
            if (len > 0 && gen.chance(seed % 2 == 0 ? 40 : 400))
                line[gen.chance(3) ? len - 1 : gen.below(len)] = faults[gen.below(sizeof faults)];
            in += line;
            if (i + 1 < lines || gen.chance(2))
                in += "\n";
        }
        std::vector<ref::BliskReport> want = ref::bliskref(in);
        TempFile file(in);
        Result r = runbinary("blisk", {file.path()});
        expectrun(r, ref::joined(want), "", 0);
    }
    // Empty lines, as many newlines as a block holds, counted past a byte's range.
    TempFile blank(std::string(20000, '\n') + "a\tb\n");
    expectrun(runbinary("blisk", {blank.path()}), "20001: a<ht>b\n", "", 0);
}

TEST(BliskHostile, NamesAndStreams)
{
    // The file is named, so standard input does not matter; what cannot be
    // opened as a file is refused before anything is written; a write that
    // fails is reported after the run, and a run that writes nothing has
    // nothing to fail.
    TempFile bad(std::string("a\tb\n") + std::string(200000, '\x7f') + "\n");
    TempFile clean("all good\n");
    std::string badreport = ref::joined(ref::bliskref(std::string("a\tb\n") + std::string(200000, '\x7f') + "\n"));
    std::string dir = tempdir();
    std::string longname(100 * 1024, 'n');
    std::string help = testdata("help/blisk.txt");
    std::vector<StreamCase> cases = {
        {STDOUT_FULL, {bad.path()}, "\t\n", "", "blisk: write error\n", 255},
        {STDOUT_FULL, {clean.path()}, "\t\n", "", "", 0},
        {STDOUT_FULL, {"-v"}, "\t\n", "", "blisk: write error\n", 255},
        {STDOUT_FULL, {dir}, "\t\n", "", CANTOPEN, 255},
        {STDOUT_CLOSED, {bad.path()}, "\t\n", "", "blisk: write error\n", 255},
        {STDOUT_CLOSED, {}, "\t\n", "", "blisk: write error\n", 255},
        {STDOUT_CLOSED, {clean.path()}, "\t\n", "", "", 0},
        {STDIN_CLOSED, {bad.path()}, "\t\n", badreport, "", 0},
        {STDIN_CLOSED, {}, "\t\n", help, "", 0},
        {STDIN_DIRECTORY, {bad.path()}, "\t\n", badreport, "", 0},
        {STDIN_DIRECTORY, {dir}, "\t\n", "", CANTOPEN, 255},
        {STDIN_CLOSED, {"/nonexistent/blisk"}, "\t\n", "", CANTOPEN, 255},
        {STDIN_CLOSED, {"/dev/null"}, "\t\n", "", "", 0},
        {STDIN_CLOSED, {longname}, "\t\n", "", CANTOPEN, 255},
        {STDIN_CLOSED, {std::string(100 * 1024, '/') + clean.path()}, "\t\n", "", CANTOPEN, 255},
        {STDIN_CLOSED, {""}, "\t\n", "", CANTOPEN, 255},
    };
    runstreamcases("blisk", cases);
}

TEST(BliskHostile, HugeArgumentLists)
{
    // Arguments after the file name are ignored, however many; only the
    // first one can be an option.
    TempFile file("x\ty\n");
    std::vector<std::string> after = manyargs(100000, "-v");
    after.insert(after.begin(), file.path());
    std::vector<std::string> versions = manyargs(100000, "-V");
    std::vector<std::string> helps = manyargs(100000, "-?");
    helps.push_back(file.path());
    std::string help = testdata("help/blisk.txt");
    runcases("blisk", {
        {after, "", "1: x<ht>y\n", "", 0},
        {versions, "", VERSION, "", 0},
        {helps, "", help, "", 0},
        {{"-v", std::string(100 * 1024, 'v')}, "", VERSION, "", 0},
        {{std::string(100 * 1024, 'v'), file.path()}, "", "", CANTOPEN, 255},
    });
}

TEST(BliskHostile, EveryFailedAllocationEndsInAMessage)
{
    TempFile file("a\tb\n" + plaintext(2000) + "\n\x01\n");
    sweepallocations(BLISK, blisk::run, {"blisk", file.path()}, "", {"blisk: out of memory\n"});
}

} // namespace
