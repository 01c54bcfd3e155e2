// SPDX-License-Identifier: MIT
// What the tests of the cut, the cleaning and the reader share: drawn text
// that meets every rule often, the places a chunk may begin, a chunk
// cleaned, and the facts of a cleaned text read off it plainly.
#pragma once

#include "common/clean.h"
#include "common/cut.h"
#include "common/reader.h"
#include "tests/kit/gen.h"

#include <algorithm>
#include <set>
#include <string>

namespace vemda::chunktest {

// Where a reader of the whole cleaned text begins a piece that is not joined
// to the one before: the places a chunk may begin.
inline std::set<size_t> recordstarts(const std::string& text, const CutRule& rule)
{
    std::set<size_t> starts;
    for (size_t pos = 0; pos < text.size();) {
        if (pos > 0 && (!rule.joins || text[pos] != '&'))
            starts.insert(pos);
        size_t nl = text.find('\n', pos);
        pos += std::min(nl == std::string::npos ? text.size() - pos : nl - pos + 1, rule.piece);
    }
    return starts;
}

// The facts of a cleaned chunk, read off it plainly.
inline ChunkFacts plainfacts(const std::string& text, size_t piece)
{
    ChunkFacts facts;
    facts.nul = text.find('\0') != std::string::npos;
    facts.joined = text.find("\n&") != std::string::npos;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        facts.longline |= end - pos > piece;
        pos = end;
    }
    return facts;
}

inline std::string cleaned(ChunkBuf& chunk, size_t piece, ChunkFacts* facts = nullptr)
{
    ChunkFacts got = cleanchunk(chunk, piece);
    if (facts != nullptr)
        *facts = got;
    return std::string(chunk.data.get(), chunk.size);
}

// Text that meets every rule often: short and long lines, lines of about a
// piece, "&" at line starts and at piece boundaries, NULs, carriage returns
// (runs of them, and between a newline and an "&"), a last line without a
// newline, and now and then a Ctrl-Z. huge allows lines longer than the
// reader looks for a newline in.
inline std::string generate(Gen& gen, size_t piece, bool huge)
{
    std::string in;
    for (size_t l = 0, lines = gen.below(40); l < lines; ++l) {
        size_t kind = gen.below(huge ? 300 : 10);
        size_t len = kind == 299 ? 70000 + gen.below(70000)
                     : kind % 10 < 5 ? gen.below(20)
                     : kind % 10 < 8 ? piece - 2 + gen.below(5)
                                     : piece * (2 + gen.below(30));
        if (gen.chance(5))
            in += gen.chance(3) ? "\r&" : "&";
        for (size_t k = 0; k < len; ++k) {
            size_t what = gen.below(60);
            in += what == 0 ? '\0' : what == 1 ? '\r' : what == 2 ? '&' : "abc "[gen.below(4)];
            if (k % piece == piece - 1 && gen.chance(4))
                in += '&';
        }
        if (l + 1 < lines || gen.chance(2))
            in += gen.chance(10) ? "\r\n" : "\n";
    }
    if (gen.chance(15))
        in.insert(gen.below(in.size() + 1), 1, '\x1a');
    return in;
}

} // namespace vemda::chunktest
