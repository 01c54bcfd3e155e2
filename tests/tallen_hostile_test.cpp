// SPDX-License-Identifier: MIT
// tallen against hostile arguments and streams: it reads nothing, so what
// arrives on standard input never matters, and a run whose output fails
// stops and says so, whatever its count.
#include "tests/kit/allocfail.h"
#include "tallen/tallen.h"
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"

#include <gtest/gtest.h>

using namespace vemda;
using namespace vemda::tallen;

namespace {

const std::string VERSION = testdata("version/tallen.txt");
const std::string RUN3 = "4111-89-0079\n4111-89-0080\n4111-89-0081\n";

TEST(TallenHostile, InputIsNeverRead)
{
    // Random bytes, a 5 MB line without a newline, NULs.
    for (const std::string& in : {randombytes(1 << 20, 5), plaintext(5 << 20), std::string(1 << 20, '\0')}) {
        Result r = runbinary("tallen", {"4111-89-0079", "3"}, in);
        expectrun(r, RUN3, "", 0);
    }
}

TEST(TallenHostile, BrokenStreams)
{
    // The largest count stops at the first failed write instead of running
    // on through two thousand million lines; a run that writes nothing has
    // nothing to fail.
    const std::string most = "2147483647";
    runstreamcases("tallen", {
        {STDOUT_FULL, {"4111-89-0079", "3"}, "", "", "tallen: write error\n", 255},
        {STDOUT_FULL, {"4111-89-0079", most}, "", "", "tallen: write error\n", 255},
        {STDOUT_FULL, {"4111-89-0079", std::string(100 * 1024, '9')}, "", "", "tallen: write error\n", 255},
        {STDOUT_FULL, {"4111-89-0079", "0"}, "", "", "", 0},
        {STDOUT_FULL, {"-v"}, "", "", "tallen: write error\n", 255},
        {STDOUT_CLOSED, {"X-", most}, "", "", "tallen: write error\n", 255},
        {STDOUT_CLOSED, {}, "", "", "tallen: write error\n", 255},
        {STDOUT_CLOSED, {"4111-89-0079", "-5"}, "", "", "", 0},
        {STDIN_CLOSED, {"4111-89-0079", "3"}, "", RUN3, "", 0},
        {STDIN_CLOSED, {"-v"}, "", VERSION, "", 0},
        {STDIN_DIRECTORY, {"4111-89-0079", "3"}, "", RUN3, "", 0},
    });
}

TEST(TallenHostile, HugeArgumentLists)
{
    // 100 000 arguments, and single arguments of 100 KB: of the first only
    // 19 characters count (so eleven digits, saturating), a count reads past any number of leading zeros
    // or blanks.
    const size_t K100 = 100 * 1024;
    std::string help = testdata("help/tallen.txt");
    std::string usage = "usage: tallen 4111-89-0079 27 >foo\n" + help;
    std::vector<std::string> many = manyargs(100000, "27");
    std::vector<std::string> versions = manyargs(100000, "-v");
    std::vector<std::string> helps = manyargs(100000, "x");
    helps.insert(helps.begin(), "-?");
    runcases("tallen", {
        {many, "", usage, "", 0},
        {versions, "", VERSION, "", 0},
        {helps, "", help, "", 0},
        {{std::string(K100, 'A'), "2"}, "", "AAAAAAAA0000\nAAAAAAAA0001\n", "", 0},
        {{std::string("ABCDEFGH").append(K100, '7'), "1"}, "", "ABCDEFGH2147483647\n", "", 0},
        {{"4111-89-0079", std::string(K100, '0') + "3"}, "", RUN3, "", 0},
        {{"4111-89-0079", std::string(K100, ' ') + "+3"}, "", RUN3, "", 0},
        {{"4111-89-0079", std::string("3").append(K100, 'x')}, "", RUN3, "", 0},
        {{"4111-89-0079", std::string("-").append(K100, '9')}, "", "", "", 0},
        {{std::string(K100, 'A'), "2", "3"}, "", usage, "", 0},
    });
}

TEST(TallenHostile, EveryFailedAllocationEndsInAMessage)
{
    sweepallocations(TALLEN, tallen::run, {"tallen", "4111-89-0079", "27"}, "", {"tallen: out of memory\n"});
}

} // namespace
