// SPDX-License-Identifier: MIT
#include "colpik/colpik.h"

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

namespace {

// A field no wider than SPILL is copied whole with one fixed-size move, and
// a wider one 16 bytes at a time, so a copy may read and write up to SPILL
// bytes past the field: the output has room for them, and the input is read
// that far only where the text goes on. Fixed moves keep the branches of a
// short field out of the loop over the lines.
constexpr size_t SPILL = 64;

void spillcopy(char* dst, const char* src, size_t n)
{
    for (size_t i = 0; i < n; i += 16)
        std::memcpy(dst + i, src + i, 16);
}

// The ranges of the table, each as its columns.
struct Cuts {
    size_t count = 0;
    Columns at[MAXKEYS];
    // Every field is at most SPILL wide, so an output line is never too big;
    // each is copied in moves[k] moves of 16 bytes.
    bool narrow = true;
    size_t moves[MAXKEYS];
    size_t outmax = 1;  // the longest output line, newline included
    size_t reach = 0;   // how far past a line's start its fields' copies read

    explicit Cuts(const RangeTable& table)
    {
        for (; count < MAXKEYS && table.kstart[count] != -1; ++count) {
            Columns c = at[count] = columnsof(table.kstart[count], table.kend[count]);
            narrow = narrow && c.to - c.from <= SPILL;
            moves[count] = (c.to - c.from + 15) / 16;
            outmax += c.to - c.from;
            reach = std::max(reach, c.from + 16 * moves[count]);
        }
    }
};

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

// The output line for the n bytes of text at line (no newline), written at
// dst, under narrow cuts: returns where it ends. Each field is copied in the
// moves that its widest form takes, and the output goes on where the field
// ends, so no test that text cannot predict is made. The text is read up to
// cuts.reach past line.
// A one-field cut, the usual one, has its count fixed.
template <bool one, bool trim>
[[gnu::always_inline]] inline char* cutnarrow(const Cuts& cuts, const char* line, size_t n, char* dst)
{
    char* d = dst;
    for (size_t k = 0; k < (one ? 1 : cuts.count); ++k) {
        size_t from = cuts.at[k].from;
        size_t width = std::min(cuts.at[k].to, std::max(n, from)) - from;
        for (size_t j = 0; j < cuts.moves[k]; ++j)
            std::memcpy(d + 16 * j, line + from + 16 * j, 16);
        d += width;
    }
    if (trim)
        while (d > dst && isspace_ascii(d[-1]))
            --d;
    *d++ = '\n';
    return d;
}

// The lines that end in the whole blocks of p before end, which hold no NUL,
// under narrow cuts, up to the first line longer than a piece: returns where
// the first line not cut starts. Text may be read cuts.reach past the start
// of each of these lines.
template <bool one, bool trim>
size_t cutblocks(const Cuts& given, const char* p, size_t end, TextOut& out)
{
    // A copy of its own, which the output's stores cannot be taken to change.
    const Cuts cuts = given;
    // The whole output buffer is taken, and given back whenever it may not
    // hold the lines of one more block.
    const size_t full = TextOut::BLOCK - 64 * cuts.outmax - SPILL;
    char* dst = out.reserve(TextOut::BLOCK);
    char* d = dst;
    size_t line = 0;
    for (size_t b = 0; b < end; b += 64) {
        uint64_t m = bytemask(p + b, '\n');
        // Only the first line to end in a block can have begun a piece or
        // more before it: the others begin in the block.
        if (m != 0 && b + static_cast<size_t>(std::countr_zero(m)) - line >= LINEMAX)
            break;
        for (; m != 0; m &= m - 1) {
            size_t stop = b + static_cast<size_t>(std::countr_zero(m));
            d = cutnarrow<one, trim>(cuts, p + line, stop - line, d);
            line = stop + 1;
        }
        if (static_cast<size_t>(d - dst) > full) {
            out.commit(static_cast<size_t>(d - dst));
            d = dst = out.reserve(TextOut::BLOCK);
        }
    }
    out.commit(static_cast<size_t>(d - dst));
    return line;
}

// cutblocks over the n bytes at p (no NUL), where the cuts are narrow, up to
// the lines that start too near the end to be read past; returns where it
// stopped.
size_t cutnarrowlines(const Cuts& cuts, bool trim, const char* p, size_t n, TextOut& out)
{
    if (!cuts.narrow || n <= cuts.reach + 64)
        return 0;
    size_t end = (n - cuts.reach) / 64 * 64;
    if (cuts.count == 1)
        return trim ? cutblocks<true, true>(cuts, p, end, out) : cutblocks<true, false>(cuts, p, end, out);
    return trim ? cutblocks<false, true>(cuts, p, end, out) : cutblocks<false, false>(cuts, p, end, out);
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
    // Raw text with nothing to clean and no NUL is its own text: it is cut as
    // it was read, up to any long line, and only the rest is cleaned.
    size_t from = cuts.narrow && chunk.isclean(true) ? cutnarrowlines(cuts, trim, chunk.raw(), chunk.rawsize(), out) : 0;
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
