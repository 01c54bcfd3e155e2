// SPDX-License-Identifier: MIT
#include "tallen/tallen.h"

#include "common/numtext.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace vemda::tallen {

// Prints consecutive numbered lines from a starting label and a count. The run function handles
// options and the argument count first, then readrun splits the label into a fixed prefix and a
// 32-bit start, and writerun formats each line straight into the output buffer.
const Program TALLEN{"tallen", "tallen last change 10/2/89", helpscreen};

void helpscreen(TextOut& out)
{
    static constexpr std::array<std::string_view, 9> lines{
        "tallen --  generate letter log numbers\n",
        "     author: Jelvane",
        "     last change:  10/2/89\n",
        "     usage: tallen 4111-89-0079 27 >foo    <generate 27 numbers starting",
        "\t\t\t\t\t    with 4111-89-0079>\n",
        "     options:  -v display version and quit",
        "\t       -? display help and quit\n",
        "     input:    command line",
        "     output:   STDOUT",
    };
    writehelp(out, lines);
}

namespace {

int32_t number32(const char* text)
{
    return static_cast<int32_t>(
        numtext(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

Run readrun(const char* first, const char* count)
{
    // Zero-filled, so a first argument of 8 characters or fewer holds no number.
    char arg[ARGBUF] = {};
    // Stopping at 19 characters leaves the last zero of arg in place as the terminator.
    size_t len = strnlen(first, ARGBUF - 1);
    std::memcpy(arg, first, len);
    Run run{};
    run.prefixlen = std::min(len, PREFIXLEN);
    std::memcpy(run.prefix, arg, run.prefixlen);
    // For "4111-89-0079" the prefix is "4111-89-" and the start is 79, which seqtext pads back to
    // "0079".
    run.start = number32(arg + PREFIXLEN);
    run.count = number32(count);
    return run;
}

size_t seqtext(char* dst, int64_t n) { return static_cast<size_t>(formatnum(dst, n, SEQWIDTH) - dst); }

void writerun(const Run& run, TextOut& out)
{
    // A 32-bit start plus a count below 2^31 stays far inside 64 bits.
    const int64_t last = int64_t{run.start} + run.count;
    // A zero or negative count makes last no greater than the start, so nothing is written.
    for (int64_t seq = run.start; seq < last; ++seq) {
        // Reserves the longest possible line, but only the n bytes used are committed.
        char* const line = out.reserve(PREFIXLEN + SEQMAX + 1);
        std::memcpy(line, run.prefix, run.prefixlen);
        size_t n = run.prefixlen + seqtext(line + run.prefixlen, seq);
        line[n++] = '\n';
        out.commit(n);
    }
}

void run(const Program& prog, Streams io, int argc, const char* const argv[])
{
    scanwhole(argc, argv, prog, io.out);
    // showhelp ends the program, so argv[1] and argv[2] both exist below.
    if (argc != 3) {
        io.out.put("usage: tallen 4111-89-0079 27 >foo\n");
        showhelp(prog, io.out);
    }
    writerun(readrun(argv[1], argv[2]), io.out);
}

} // namespace vemda::tallen
