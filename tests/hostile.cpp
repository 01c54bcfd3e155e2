// SPDX-License-Identifier: MIT
#include "tests/hostile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

std::string randombytes(size_t n, uint64_t seed)
{
    Gen gen(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(gen.next());
    return bytes;
}

std::string plaintext(size_t n)
{
    // 89 printable characters: the pattern repeats with a period prime to any
    // line or piece length that matters.
    std::string text(n, ' ');
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('!' + i % 89);
    return text;
}

std::vector<std::string> manyargs(size_t count, const std::string& arg) { return std::vector<std::string>(count, arg); }

TempFile::TempFile(const std::string& bytes)
{
    std::string pattern = ::testing::TempDir() + "vemda_XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    ::close(fd);
    path_ = pattern;
    std::ofstream(path_, std::ios::binary) << bytes;
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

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
    return run(prog, how);
}

std::string withoutctrlz(std::string bytes)
{
    for (char& c : bytes)
        if (c == '\x1a')
            c = 'z';
    return bytes;
}

void runstreamcases(const std::string& prog, const std::vector<StreamCase>& cases)
{
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(std::string(c.setup.name) + " with " + std::to_string(c.args.size()) + " arguments" +
                     (c.args.empty() ? "" : ", first " + c.args[0].substr(0, 20)));
        expectrun(runwith(prog, c.setup, c.args, c.in), c.out, c.err, c.code);
    }
}
