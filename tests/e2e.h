// SPDX-License-Identifier: MIT
// Runs a built program the way a user does and captures what it did, byte for
// byte. The child runs in a new session with no controlling terminal and is
// killed when it outlives its timeout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

struct RunSpec {
    std::vector<std::string> args;
    std::string input;        // bytes on standard input (a pipe, or a FIFO under In::Fifo)
    bool endless = false;     // the input is written again and again for as long as it is read
    enum class In { Bytes, File, Directory, Closed, Fifo } in = In::Bytes;
    std::string infile;       // standard input for In::File
    enum class Out { Pipe, DevFull, Closed, File } out = Out::Pipe;
    std::string outfile;      // standard output for Out::File, created empty
    size_t out_limit = SIZE_MAX;   // Out::Pipe: the reader goes away after this many bytes
    bool sigpipe_ignored = false;  // a write to a reader that is gone fails instead of killing
    std::vector<std::pair<int, rlim_t>> limits;  // resource limits (RLIMIT_AS, ...) set before exec
    int timeout_ms = 20000;
};

// Whether the programs run under a wrapper (VEMDA_E2E_WRAP) or a sanitizer,
// which need memory, stack and descriptors of their own: a run under resource
// limits only tests the program itself without them.
bool wrapped();

struct Result {
    std::string out;
    std::string err;
    int code = -1;            // exit code, or -1 when the child did not exit normally
    bool timed_out = false;
};

// prog is a program name in the build's bin folder ("colpik"), or an absolute path.
Result run(const std::string& prog, const RunSpec& setup);
Result run(const std::string& prog, std::vector<std::string> args, std::string input = {});

// One line of an end-to-end table: arguments, input, and everything expected.
struct Case {
    std::vector<std::string> args;
    std::string in;
    std::string out;
    std::string err;
    int code;
};

// Checks that a run ended in time with exactly this output, error output and exit code.
void expectrun(const Result& r, const std::string& out, const std::string& err, int code);

// Runs every case of the table against prog and checks all three results.
void runcases(const std::string& prog, const std::vector<Case>& cases);

std::string binpath(const std::string& prog);

// Equal outputs, or a failure that shows where long outputs part.
::testing::AssertionResult samebytes(const std::string& got, const std::string& want);
