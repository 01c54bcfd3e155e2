// SPDX-License-Identifier: MIT
#include "arvel/arvel.h"

#include "common/contline.h"
#include "common/clean.h"
#include "common/reader.h"

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace vemda::arvel {

const Program ARVEL{"arvel", "arvel last change 9/19/89", helpscreen};

namespace {

std::string_view text(const char* rec) { return {rec, std::strlen(rec)}; }

} // namespace

void helpscreen(TextOut& out)
{
    static constexpr std::array<std::string_view, 23> lines{
        "arvel -- VEMDA.  incore ascii file sort.  uses compact memory model.  max",
        "\t\tof 6000 lines or more than 400K on 1 meg AST 286",
        "     author: Jelvane",
        "     last change: 9/19/89",
        "     usage: arvel <infile >outfile",
        "\t    arvel <infile -kf 1-5 8-12 6-7",
        "     options:  -f fold lower into upper case before comparison",
        "               -k key fields (n1-n2)  10 max",
        "                    if no key fields and no numeric, whole line is used",
        "               -r reverse",
        "               -n numeric (first item on line must be int)",
        "                    neither -f nor -k can be used with -n",
        "\t       -u unique (according to current arvel def of equal)",
        "\t       -v display version and quit",
        "\t       -? display help and quit",
        "     input:    STDIN",
        "     output:   STDOUT",
        "     note:   1.  handles continued input lines indicated by",
        "\t\t & in column one.  The max continued line length is 2048",
        "\t\t char.  With keyboard input and output, there is now a lag",
        "\t\t since it has to see if the following line begins with &.",
        "\t     2.  handles more than 5000 80 char records on \"1 meg\" AST",
        "\t\t 286 with Sidekick resident.",
    };
    writehelp(out, lines);
}

namespace {

// Takes the Records of one chunk's text after the count already taken; the
// count, or -1 or -2 as readrecs returns them.
int16_t takerecs(TextIn& text, RecordStore& store, RecTab& tab, int16_t count)
{
    char buf[RECBUF];
    int16_t eof = 0;
    while (fgetsc(buf, text, RECBUF, eof) != nullptr) {
        if (count == MAXRECS)
            return -1;
        const char* rec = store.add(buf, std::strlen(buf));
        if (rec == nullptr)
            return -2;
        tab[static_cast<size_t>(count++)] = rec;
    }
    return count;
}

} // namespace

int16_t readrecs(TextIn& in, RecordStore& store, RecTab& tab)
{
    // No Record crosses the reader's chunks, so each is read on its own;
    // the store keeps a copy of every Record.
    Reader reader(in, {PIECEMAX, true, JOINMAX}, TextIn::BLOCK, false);
    ChunkBuf chunk;
    int16_t count = 0;
    for (;;) {
        Reader::Next next = reader.next(chunk);
        if (next == Reader::Next::end)
            return count;
        ChunkFacts facts = cleanchunk(chunk, PIECEMAX);
        TextIn text(chunk.data.get(), chunk.size);
        count = takerecs(text, store, tab, count);
        if (count < 0 || facts.ended || next == Reader::Next::last)
            return count;
    }
}

void writerecs(const RecTab& tab, int16_t n, const Order& order, bool unique, TextOut& out)
{
    for (int i = 0; i < n; ++i) {
        const char* rec = tab[static_cast<size_t>(i)];
        if (!unique || i == 0 || reccmp(rec, tab[static_cast<size_t>(i - 1)], order) != 0)
            out.put(text(rec));
    }
}

void run(const Program& prog, Streams io, int argc, const char* const argv[])
{
    OptionScan scan = scanletters(argc, argv, "FKNRU", prog, io.out);
    Order order;
    order.fold = scan.flags.has('F');
    order.keys = scan.flags.has('K');
    order.numeric = scan.flags.has('N');
    order.reverse = scan.flags.has('R');
    bool unique = scan.flags.has('U');

    if (order.numeric && order.keys)
        fatalmsg("arvel: -n and -k don't go together\n");
    if (order.numeric && order.fold)
        fatalmsg("arvel: -n and -f don't go together\n");
    if (order.keys) {
        int count = argc - scan.first_operand;
        if (count == 0)
            fatalmsg("arvel: missing keys\n");
        order.table = readranges(prog, count, argv + scan.first_operand);
    }

    RecordStore store;
    // On the heap: the table alone is 48 KB.
    auto tab = std::make_unique<RecTab>();
    int16_t n = readrecs(io.in, store, *tab);
    if (n < 0)
        fatalmsg(Message("arvel: too much input. Lines(-1) or char(-2): ").addnum(n).add("\n"));
    if (n == 0)
        fatalmsg("arvel: empty input file\n");
    io.err.put("arvel: ");
    io.err.putnum(n);
    io.err.put(" input lines\n");
    io.err.flush();

    sortrecs(*tab, n, order);
    writerecs(*tab, n, order, unique, io.out);
}

} // namespace vemda::arvel
