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
    int n = static_cast<int>(line.size());
    // An empty field still points into the line: it is copied like any other.
    if (start > n || start < 1 || end < 1 || end < start)
        return line.substr(0, 0);
    return line.substr(static_cast<size_t>(start - 1), static_cast<size_t>(std::min(end, n) - start + 1));
}

namespace {

// One input line (its text up to any NUL, newline included) to one output
// line, built in place in the output buffer.
void cutline(const RangeTable& table, bool trim, std::string_view line, TextOut& out)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    // Room for a full output line plus the field that would overflow it.
    char* dst = out.reserve(2 * LINEMAX + 1);
    size_t len = 0;
    for (int i = 0; i < MAXKEYS && table.kstart[i] != -1; ++i) {
        std::string_view field = getfield(line, table.kstart[i], table.kend[i]);
        if (len + field.size() > LINEMAX)
            fatalmsg("colpik: output line would be too big\n");
        // memmove, not memcpy: g++ expands a memcpy of unknown size into a
        // rep movs whose start-up cost dominates short fields.
        std::memmove(dst + len, field.data(), field.size());
        len += field.size();
    }
    if (trim)
        while (len > 0 && isspace_ascii(dst[len - 1]))
            --len;
    dst[len++] = '\n';
    out.commit(len);
}

// A field no wider than SPILL is copied whole with one fixed-size move, and
// a wider one 16 bytes at a time, so a copy may read and write up to SPILL
// bytes past the field: the output has room for them, and the input is read
// that far only where the text goes on. Fixed moves keep the branches of a
// short field out of the loop over the lines.
constexpr size_t SPILL = 48;

void spillcopy(char* dst, const char* src, size_t n)
{
    for (size_t i = 0; i < n; i += 16)
        std::memcpy(dst + i, src + i, 16);
}

// The ranges of the table, each as columns [from, to) counted from 0.
struct Cuts {
    size_t count = 0;
    size_t from[MAXKEYS];
    size_t to[MAXKEYS];

    explicit Cuts(const RangeTable& table)
    {
        for (; count < MAXKEYS && table.kstart[count] != -1; ++count) {
            from[count] = static_cast<size_t>(table.kstart[count] - 1);
            to[count] = static_cast<size_t>(table.kend[count]);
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
        size_t from = cuts.from[k], to = std::min(cuts.to[k], n);
        size_t width = to > from ? to - from : 0;
        if (len + width > LINEMAX)
            return TOOBIG;
        if (cuts.to[k] - from <= SPILL && from + SPILL <= room)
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

// Text whose lines are each one piece and hold no NUL, as most text is: each
// line is cut where it lies, and the output lines go one after another into
// the room of the output.
void cutwhole(const RangeTable& table, bool trim, const char* p, size_t n, TextOut& out)
{
    const Cuts cuts(table);
    constexpr size_t MOST = LINEMAX + 1 + SPILL;  // an output line and the spill of its last copy
    TextOut::Room room = out.room(MOST);
    char* dst = room.data;
    char* end = room.data + room.size;
    size_t at = 0;
    auto take = [&](size_t stop) {
        if (static_cast<size_t>(end - dst) < MOST) {
            out.commit(static_cast<size_t>(dst - room.data));
            room = out.room(MOST);
            dst = room.data;
            end = room.data + room.size;
        }
        size_t len = cutinto(cuts, trim, p + at, stop - at, n - at, dst);
        if (len == TOOBIG) {
            out.commit(static_cast<size_t>(dst - room.data));
            fatalmsg("colpik: output line would be too big\n");
        }
        dst += len;
        at = stop + 1;
    };
    size_t b = 0;
    for (; b + 64 <= n; b += 64)
        for (uint64_t m = bytemask(p + b, '\n'); m != 0; m &= m - 1)
            take(b + static_cast<size_t>(std::countr_zero(m)));
    for (; b < n; ++b)
        if (p[b] == '\n')
            take(b);
    if (at < n)
        take(n);
    out.commit(static_cast<size_t>(dst - room.data));
}

} // namespace

void dofields(const RangeTable& table, bool trim, TextIn& in, bool hasnul, TextOut& out)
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
            cutline(table, trim, {line, hasnul ? strnlen(line, n) : n}, out);
            at += n;
        }
        in.consume(at);
        if (at < w.size) {
            size_t n = in.getpiece(buf, LINEMAX);
            if (n == 0)
                return;
            buf[n] = '\0';
            cutline(table, trim, {buf, std::strlen(buf)}, out);
        }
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
        return [&](TextIn& chunk, const ChunkFacts& facts, ChunkOut& out) {
            if (!facts.nul && !facts.longline) {
                TextIn::Window w = chunk.window();
                cutwhole(table, trim, w.data, w.size, out.text());
            } else {
                dofields(table, trim, chunk, facts.nul, out.text());
            }
            return ChunkCount{};
        };
    };
    runpipeline(io.in, {LINEMAX, false, 0}, pipelinesetup(prog, io.err), makework, io.out);
}

} // namespace vemda::colpik
