// SPDX-License-Identifier: MIT
#include "colpik/colpik.h"
#include "colpik/narrowcut.h"

#include "common/bytes.h"
#include "common/linescan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vemda::colpik {

const Program COLPIK{"colpik", "colpik last change 9/19/89", helpscreen};

void helpscreen(TextOut& out)
{
    static constexpr std::array<std::string_view, 14> lines{
        "colpik -- VEMDA. Select column delimited fields from ascii file",
        "     author: Jelvane",
        "     last change: 9/19/89",
        "     usage: colpik -t <infile >outfile  n1-n2 n3-n4 ...",
        "\t    colpik <infile >outfile 1-5 8-12 6-7",
        "     input:    STDIN",
        "     output:   STDOUT",
        "     options:  -t  delete trailing blanks on output",
        "\t       -v  display version and terminate",
        "\t       -?  display help and terminate",
        "     notes:   1. ni are origin 1.",
        "\t      2. if a field is invalid for a particular line, the output",
        "                 for that field will be null.",
        "\t      3. a maximum of 10 fields are allowed",
    };
    writehelp(out, lines);
}

std::string_view getfield(std::string_view line, int start, int end)
{
    Columns c = columnsof(start, end);
    size_t from = std::min(c.from, line.size()), to = std::min(c.to, line.size());
    // An empty field still points into the line: it is copied like any other.
    return {line.data() + from, to > from ? to - from : 0};
}

Cuts::Cuts(const RangeTable& table)
{
    for (; count < MAXKEYS && table.kstart[count] != -1; ++count) {
        Columns c = at[count] = columnsof(table.kstart[count], table.kend[count]);
        narrow = narrow && c.to - c.from <= SPILL;
        outmax += c.to - c.from;
        reach = std::max(reach, c.from + SPILL);
    }
}

namespace {

// A field copied 16 bytes at a time: it may write up to 15 bytes past its end.
void spillcopy(char* dst, const char* src, size_t n)
{
    for (size_t i = 0; i < n; i += 16)
        std::memcpy(dst + i, src + i, 16);
}

// The output line for the n bytes of text at line (no newline), written at
// dst: returns its length, or TOOBIG. The text may be read up to room bytes
// past line.
constexpr size_t TOOBIG = SIZE_MAX;

size_t cutinto(const Cuts& cuts, bool trim, const char* line, size_t n, size_t room, char* dst)
{
    size_t len = 0;
    for (size_t k = 0; k < cuts.count; ++k) {
        // getfield's rule, with the start left as it is: a field that starts
        // past the line is empty, and its copy stays within room all the same.
        size_t from = cuts.at[k].from, to = std::min(cuts.at[k].to, n);
        size_t width = to > from ? to - from : 0;
        if (len + width > LINEMAX)
            return TOOBIG;
        if (cuts.at[k].to - from <= SPILL && from + SPILL <= room)
            std::memcpy(dst + len, line + from, SPILL);
        else if (to + SPILL <= room)
            spillcopy(dst + len, line + from, width);
        else
            std::memcpy(dst + len, line + from, width);
        len += width;
    }
    if (trim)
        while (len > 0 && isspace_ascii(dst[len - 1]))
            --len;
    dst[len++] = '\n';
    return len;
}

// The output line for text (no newline), built in place in the output
// buffer. The text may be read up to room bytes past its start.
inline void putcut(const Cuts& cuts, bool trim, std::string_view text, size_t room, TextOut& out)
{
    // An output line and the spill of its last copy.
    size_t len = cutinto(cuts, trim, text.data(), text.size(), room, out.reserve(LINEMAX + 1 + SPILL));
    if (len == TOOBIG)
        fatalmsg("colpik: output line would be too big\n");
    out.commit(len);
}

// One input line (its text up to any NUL, newline included) to one output line.
void cutline(const Cuts& cuts, bool trim, std::string_view line, size_t room, TextOut& out)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    putcut(cuts, trim, line, room, out);
}

using CutRun = char* (*)(const Cuts&, const char*, size_t, BlockRun&, char*, size_t);

template <bool one, bool trim>
CutRun pickcut()
{
#if defined(VEMDA_WIDESCAN)
    if (__builtin_cpu_supports("avx2"))
        return widecutblocks<one, trim>;
#endif
    return cutblocks<Vec16, one, trim>;
}

// cutblocks over the raw bytes [p, p+n), where the cuts are narrow, up to
// the lines that start too near the end to be read past; returns where the
// first line not cut starts.
size_t cutnarrowlines(const Cuts& cuts, bool trim, const char* p, size_t n, TextOut& out)
{
    if (!cuts.narrow || n <= cuts.reach + 64)
        return 0;
    static const CutRun runs[2][2] = {{pickcut<false, false>(), pickcut<false, true>()},
                                      {pickcut<true, false>(), pickcut<true, true>()}};
    CutRun cut = runs[cuts.count == 1][trim];
    // The output buffer is taken whole, and given back whenever it may not
    // hold the lines of one more block.
    const size_t room = TextOut::BLOCK - 64 * cuts.outmax - SPILL;
    size_t end = (n - cuts.reach) / 64 * 64;
    BlockRun run;
    while (!run.done) {
        char* dst = out.reserve(TextOut::BLOCK);
        out.commit(static_cast<size_t>(cut(cuts, p, end, run, dst, room) - dst));
    }
    return run.line;
}

// Text whose lines are each one piece and hold no NUL: each line is cut where
// it lies.
void cutwhole(const Cuts& cuts, bool trim, const char* p, size_t n, TextOut& out)
{
    size_t at = cutnarrowlines(cuts, trim, p, n, out);
    auto take = [&](size_t stop) {
        putcut(cuts, trim, {p + at, stop - at}, n - at, out);
        at = stop + 1;
    };
    while (at < n)
        if (const void* nl = std::memchr(p + at, '\n', n - at))
            take(static_cast<size_t>(static_cast<const char*>(nl) - p));
        else
            take(n);
}

// Every line of text, in pieces where it is long, each up to any NUL.
void cutpieces(const Cuts& cuts, bool trim, TextIn& in, bool nul, TextOut& out)
{
    char buf[LINEMAX + 1];
    for (;;) {
        TextIn::Window w = in.window();
        if (w.size == 0)
            return;
        // Whole lines inside the buffered block are cut where they lie; a NUL
        // in the text means each line is measured up to its NUL.
        NewlineScan lines(w.data, w.size);
        size_t at = 0;
        while (at < w.size) {
            size_t nl = lines.next(at);
            if (nl == w.size && w.size - at < LINEMAX)
                break;  // the line goes on in the next block
            size_t n = nl - at < LINEMAX ? nl - at + 1 : LINEMAX;
            const char* line = w.data + at;
            cutline(cuts, trim, {line, nul ? strnlen(line, n) : n}, w.size - at, out);
            at += n;
        }
        in.consume(at);
        if (at < w.size) {
            size_t n = in.getpiece(buf, LINEMAX);
            if (n == 0)
                return;
            buf[n] = '\0';
            cutline(cuts, trim, {buf, std::strlen(buf)}, n, out);
        }
    }
}

} // namespace

void dofields(const RangeTable& table, bool trim, ChunkText& chunk, TextOut& out)
{
    const Cuts cuts(table);
    // Raw text is its own text up to the first byte that the cleaning would
    // drop or that ends a line's text: it is cut as it was read, up to that
    // line or a long one, and only the rest is cleaned.
    size_t from = cutnarrowlines(cuts, trim, chunk.raw(), chunk.rawsize(), out);
    TextIn& in = chunk.text(from);
    const ChunkFacts& facts = chunk.facts();
    if (!facts.nul && !facts.longline) {
        TextIn::Window w = in.window();
        cutwhole(cuts, trim, w.data, w.size, out);
    } else {
        cutpieces(cuts, trim, in, facts.nul, out);
    }
}

void run(const Program& prog, Streams io, int argc, const char* const argv[])
{
    OptionScan scan = scanletters(argc, argv, "T", prog, io.out);
    if (scan.first_operand == argc)
        showhelp(prog, io.out);
    RangeTable table = readranges(prog, argc - scan.first_operand, argv + scan.first_operand);
    bool trim = scan.flags.has('T');
    auto makework = [&]() -> ChunkWork {
        return [&](ChunkText& chunk, ChunkOut& out) {
            dofields(table, trim, chunk, out.text());
            return ChunkCount{};
        };
    };
    runpipeline(io.in, {LINEMAX, false, 0}, pipelinesetup(prog, io.err), makework, io.out);
}

} // namespace vemda::colpik
