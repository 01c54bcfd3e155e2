// SPDX-License-Identifier: MIT
#include "tests/kit/check.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string showargs(const std::vector<std::string>& args)
{
    std::string s;
    for (const std::string& a : args)
        s += " '" + a + "'";
    return s;
}

} // namespace

::testing::AssertionResult samebytes(const std::string& got, const std::string& want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    size_t at = static_cast<size_t>(std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()),
                                                  want.begin()).first - got.begin());
    size_t from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure() << "outputs part at byte " << at << " of " << got.size() << "/" << want.size()
                                         << "\n got: " << testing::PrintToString(got.substr(from, 80))
                                         << "\nwant: " << testing::PrintToString(want.substr(from, 80));
}

void expectrun(const Result& r, const std::string& out, const std::string& err, int code)
{
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(samebytes(r.out, out)) << "standard output";
    EXPECT_TRUE(samebytes(r.err, err)) << "standard error";
    EXPECT_EQ(r.code, code);
}

void expectrun(const Result& r, const Result& want) { expectrun(r, want.out, want.err, want.code); }

std::string testdatapath(const std::string& name) { return std::string(VEMDA_TEST_DATA) + "/" + name; }

std::string testdata(const std::string& name)
{
    std::ifstream file(testdatapath(name), std::ios::binary);
    if (!file)
        throw std::runtime_error("no test data " + testdatapath(name));
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void runcases(const std::string& prog, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(prog + showargs(c.args));
        expectrun(runbinary(prog, c.args, c.in), c.out, c.err, c.code);
    }
}

const StreamSetup STDOUT_FULL{"stdout /dev/full", RunSpec::In::Bytes, RunSpec::Out::DevFull};
const StreamSetup STDOUT_CLOSED{"stdout closed", RunSpec::In::Bytes, RunSpec::Out::Closed};
const StreamSetup STDIN_CLOSED{"stdin closed", RunSpec::In::Closed, RunSpec::Out::Pipe};
const StreamSetup STDIN_DIRECTORY{"stdin a directory", RunSpec::In::Directory, RunSpec::Out::Pipe};

Result runwith(const std::string& prog, const StreamSetup& setup, std::vector<std::string> args, std::string input)
{
    RunSpec how;
    how.args = std::move(args);
    how.input = std::move(input);
    how.in = setup.in;
    how.out = setup.out;
    return runbinary(prog, how);
}

void runstreamcases(const std::string& prog, const std::vector<StreamCase>& cases)
{
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(std::string(c.setup.name) + " with " + std::to_string(c.args.size()) + " arguments" +
                     (c.args.empty() ? "" : ", first " + c.args[0].substr(0, 20)));
        expectrun(runwith(prog, c.setup, c.args, c.in), c.out, c.err, c.code);
    }
}
