// SPDX-License-Identifier: MIT
// Runs a program's run function in process, on in-memory streams: input
// handed out in chosen block sizes and maybe ending in a read error, output
// into strings or into a sink that fails. A watchdog ends the whole process
// when a run outlives its timeout, so that a hang cannot hang the suite.
#pragma once

#include "common/cmdline.h"
#include "common/textin.h"
#include "common/textout.h"
#include "tests/kit/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Body = void (*)(const vemda::Program&, vemda::Streams, int, const char* const[]);

// Hands out text in blocks whose sizes cycle through sizes; at the end it
// reports the end, or a read error when fail is set.
vemda::TextIn::Source blocksource(std::string text, std::vector<size_t> sizes, bool fail = false);
// The same with one block size.
vemda::TextIn::Source memsource(std::string text, size_t block = vemda::TextIn::BLOCK, bool fail = false);

vemda::TextOut::Sink memsink(std::string& into);
// Takes the output while it fits in limit bytes, then fails every write, as a full disk does.
vemda::TextOut::Sink shortsink(std::string& into, size_t limit);

constexpr int INPROC_TIMEOUT_MS = 20000;
// No watchdog: under libFuzzer, whose -timeout watches the runs.
constexpr int NOWATCHDOG = 0;

// Ends the process with a message when it is not destroyed within ms
// milliseconds (none when ms is 0). It allocates nothing once made.
class Watchdog {
public:
    Watchdog(std::string what, int ms);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// How a run in process is fed, and how much output it may write.
struct InProc {
    std::string input;
    std::vector<size_t> blocks{vemda::TextIn::BLOCK};  // the sizes of the reads, in turn
    bool readfail = false;                             // the input ends in a read error
    size_t out_limit = SIZE_MAX;                       // standard output fails every write past this many bytes
    int timeout_ms = INPROC_TIMEOUT_MS;
};

// args is the whole command line, the program's name first. atstart, when
// given, is called once the runner's own set-up is done, just before the
// program starts (nothing the runner does after it allocates).
int runstreams(const vemda::Program& prog, Body body, const std::vector<std::string>& args, vemda::Streams io,
               int timeout_ms = INPROC_TIMEOUT_MS, const std::function<void()>& atstart = {});

Result runinproc(const vemda::Program& prog, Body body, const std::vector<std::string>& args, const InProc& how = {});
