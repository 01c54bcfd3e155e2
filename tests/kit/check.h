// SPDX-License-Identifier: MIT
// The checks on a run's result, and the tables that run a program end to end
// case by case: all three results compared, long outputs shown where they part.
#pragma once

#include "tests/kit/process.h"
#include "tests/kit/result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Equal outputs, or a failure that shows where long outputs part.
::testing::AssertionResult samebytes(const std::string& got, const std::string& want);

// Checks that a run ended in time with exactly this output, error output and exit code.
void expectrun(const Result& r, const std::string& out, const std::string& err, int code);
void expectrun(const Result& r, const Result& want);

// One line of an end-to-end table: arguments, input, and everything expected.
struct Case {
    std::vector<std::string> args;
    std::string in;
    std::string out;
    std::string err;
    int code;
};

// The bytes of a file under tests/data/ ("help/quarn.txt"), and its path.
std::string testdata(const std::string& name);
std::string testdatapath(const std::string& name);

// Runs every case of the table against prog and checks all three results.
void runcases(const std::string& prog, const std::vector<Case>& cases);

// The broken standard streams that every program must answer clearly.
struct StreamSetup {
    const char* name;
    RunSpec::In in;
    RunSpec::Out out;
};
extern const StreamSetup STDOUT_FULL, STDOUT_CLOSED, STDIN_CLOSED, STDIN_DIRECTORY;

// prog run with args and input, its standard streams set up as given.
Result runwith(const std::string& prog, const StreamSetup& setup, std::vector<std::string> args,
               std::string input = {});

// One run with the standard streams set up one way, and all that it must give.
struct StreamCase {
    const StreamSetup& setup;
    std::vector<std::string> args;
    std::string in, out, err;
    int code;
};

void runstreamcases(const std::string& prog, const std::vector<StreamCase>& cases);
