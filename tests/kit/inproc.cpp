// SPDX-License-Identifier: MIT
#include "tests/kit/inproc.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

using namespace vemda;

// Runs a program's run function on in-memory text and gathers its output in strings, under a time
// limit. runinproc builds the streams from an InProc and passes them to runstreams, which lays out
// the arguments as a C array, starts the Watchdog and calls runprog. The sinks keep references to
// the caller's strings, so these must outlive the streams.
TextIn::Source blocksource(std::string text, std::vector<size_t> sizes, bool fail)
{
    return [text = std::move(text), sizes = std::move(sizes), fail, pos = size_t{0},
            turn = size_t{0}](char* dst, size_t n) mutable -> ssize_t {
        if (pos == text.size())
            return fail ? -1 : 0;
        // With sizes {3, 1}, five bytes of text and ample n, the reads give 3, 1 and 1. sizes must
        // not be empty because of the modulo, and a size of 0 would return the same 0 as the end
        // of input.
        size_t take = std::min({n, sizes[turn++ % sizes.size()], text.size() - pos});
        std::memcpy(dst, text.data() + pos, take);
        pos += take;
        return static_cast<ssize_t>(take);
    };
}

TextIn::Source memsource(std::string text, size_t block, bool fail)
{
    return blocksource(std::move(text), {block}, fail);
}

TextOut::Sink memsink(std::string& into)
{
    return [&into](const char* src, size_t n) {
        into.append(src, n);
        return true;
    };
}

TextOut::Sink shortsink(std::string& into, size_t limit)
{
    return [&into, limit](const char* src, size_t n) {
        // A write that does not fit is refused whole: with limit 5 and 3 bytes held, 3 more add
        // nothing.
        if (into.size() + n > limit)
            return false;
        into.append(src, n);
        return true;
    };
}

struct Watchdog::State {
    State(std::string w, std::chrono::milliseconds l) : what(std::move(w)), limit(l) {}
    std::string what;
    std::chrono::milliseconds limit;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread watcher;
};

Watchdog::Watchdog(std::string what, int ms)
{
    if (ms <= 0)
        return;
    state_ = std::make_unique<State>(std::move(what), std::chrono::milliseconds(ms));
    // The thread borrows the State by raw pointer; the destructor joins it before state_ frees
    // that.
    state_->watcher = std::thread([s = state_.get()] {
        std::unique_lock<std::mutex> held(s->lock);
        if (!s->done.wait_for(held, s->limit, [s] { return s->finished; })) {
            std::fprintf(stderr, "%s: still running after %lld ms, so the tests end here\n", s->what.c_str(),
                         static_cast<long long>(s->limit.count()));
            std::abort();
        }
    });
}

Watchdog::~Watchdog()
{
    if (state_ == nullptr)
        return;
    {
        // Set under the lock, the flag cannot change between the watcher's test of it and its
        // sleep, where the notification would be lost and the join would last until the abort.
        std::lock_guard<std::mutex> held(state_->lock);
        state_->finished = true;
    }
    state_->done.notify_one();
    state_->watcher.join();
}

int runstreams(const Program& prog, Body body, const std::vector<std::string>& args, Streams io, int timeout_ms,
               const std::function<void()>& atstart)
{
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    Watchdog watch("in-process " + std::string(prog.name), timeout_ms);
    if (atstart)
        atstart();
    return runprog(prog, io, body, static_cast<int>(argv.size()), argv.data());
}

Result runinproc(const Program& prog, Body body, const std::vector<std::string>& args, const InProc& how)
{
    Result r;
    TextIn in(blocksource(how.input, how.blocks, how.readfail));
    TextOut out(shortsink(r.out, how.out_limit));
    TextOut err(memsink(r.err));
    r.code = runstreams(prog, body, args, {in, out, err}, how.timeout_ms);
    return r;
}
