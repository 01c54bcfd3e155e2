// SPDX-License-Identifier: MIT
// What the fuzz targets share beyond the test kit (tests/kit/inproc.h, whose
// runner and sources they use): block sizes and pipeline settings drawn from
// the input, so every boundary case of the buffering is reached, and the
// check that stops the run at a broken promise.
#pragma once

#include "common/textin.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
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
