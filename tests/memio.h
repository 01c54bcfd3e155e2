// SPDX-License-Identifier: MIT
// In-memory streams for running the shared code in process.
#pragma once

#include "common/cmdline.h"
#include "common/textin.h"
#include "common/textout.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// A source that hands out the text in blocks of at most block bytes and then
// reports a read error when fail is set.
inline vemda::TextIn::Source memsource(std::string text, size_t block = vemda::TextIn::BLOCK, bool fail = false)
{
    return [text = std::move(text), block, fail, pos = size_t{0}](char* dst, size_t n) mutable -> ssize_t {
        if (pos == text.size())
            return fail ? -1 : 0;
        size_t take = std::min({n, block, text.size() - pos});
        std::memcpy(dst, text.data() + pos, take);
        pos += take;
        return static_cast<ssize_t>(take);
    };
}

inline vemda::TextOut::Sink memsink(std::string& into)
{
    return [&into](const char* src, size_t n) {
        into.append(src, n);
        return true;
    };
}

// Runs a program in process on the given streams; args is its whole command
// line, its name first. atstart, when given, is called once the runner's own
// set-up is done, just before the program starts.
inline int runargs(const vemda::Program& prog, void (*body)(const vemda::Program&, vemda::Streams, int, const char* const[]),
                   const std::vector<std::string>& args, vemda::Streams io, const std::function<void()>& atstart = {})
{
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    if (atstart)
        atstart();
    return vemda::runprog(prog, io, body, static_cast<int>(argv.size()), argv.data());
}
