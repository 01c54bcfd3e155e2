// SPDX-License-Identifier: MIT
// What the fuzz targets share: a source that hands out its bytes in blocks of
// sizes the fuzzer chooses, so every boundary case of the buffering is reached,
// and the check that stops the run at a broken promise.
#pragma once

#include "common/textin.h"
#include "common/textout.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// One to eight block sizes, taken in turn; a zero byte stands for a full block.
inline std::vector<size_t> drawblocks(FuzzedDataProvider& fdp)
{
    std::vector<size_t> sizes(fdp.ConsumeIntegralInRange<size_t>(1, 8));
    for (size_t& s : sizes) {
        s = fdp.ConsumeIntegral<uint8_t>();
        if (s == 0)
            s = vemda::TextIn::BLOCK;
    }
    return sizes;
}

// Hands out text in blocks whose sizes cycle through sizes; at the end it
// reports the end, or a read failure when fail is set.
inline vemda::TextIn::Source blocksource(std::string text, std::vector<size_t> sizes, bool fail)
{
    return [text = std::move(text), sizes = std::move(sizes), fail, pos = size_t{0},
            turn = size_t{0}](char* dst, size_t n) mutable -> ssize_t {
        if (pos == text.size())
            return fail ? -1 : 0;
        size_t take = std::min({n, sizes[turn++ % sizes.size()], text.size() - pos});
        std::memcpy(dst, text.data() + pos, take);
        pos += take;
        return static_cast<ssize_t>(take);
    };
}

// Takes the output while it fits in limit bytes, then fails every write, as a
// full disk does.
inline vemda::TextOut::Sink shortsink(std::string& into, size_t limit)
{
    return [&into, limit](const char* src, size_t n) {
        if (into.size() + n > limit)
            return false;
        into.append(src, n);
        return true;
    };
}

// Runs fn with the pipeline set by the environment to threads and chunk bytes.
template <typename Fn>
auto withpipeline(unsigned threads, size_t chunk, Fn fn)
{
    setenv("VEMDA_THREADS", std::to_string(threads).c_str(), 1);
    setenv("VEMDA_CHUNK", std::to_string(chunk).c_str(), 1);
    auto result = fn();
    unsetenv("VEMDA_THREADS");
    unsetenv("VEMDA_CHUNK");
    return result;
}

// A thread count and a chunk size to run the pipeline with.
struct PipelineChoice {
    unsigned threads;
    size_t chunk;
};
inline PipelineChoice drawpipeline(FuzzedDataProvider& fdp)
{
    return {fdp.ConsumeIntegralInRange<unsigned>(2, 8), fdp.ConsumeIntegralInRange<size_t>(1, 4096)};
}

// A broken promise ends the run with a report and the input that caused it.
#define FUZZ_CHECK(cond)                                                                         \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);             \
            abort();                                                                             \
        }                                                                                        \
    } while (0)
