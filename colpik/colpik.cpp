// SPDX-License-Identifier: MIT
#include "colpik/colpik.h"

#include "common/bytes.h"
#include "common/linescan.h"

#include <algorithm>
#include <array>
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
            dofields(table, trim, chunk, facts.nul, out.text());
            return ChunkCount{};
        };
    };
    runpipeline(io.in, {LINEMAX, false, 0}, pipelinesetup(prog, io.err), makework, io.out);
}

} // namespace vemda::colpik
