// SPDX-License-Identifier: MIT
#include "quarn/quarn.h"

#include "common/bytes.h"
#include "common/contline.h"
#include "quarn/keyboard.h"
#include "common/pipeline.h"
#include "quarn/report.h"
#include "quarn/search.h"

#include <array>
#include <string>

namespace vemda::quarn {

const Program QUARN{"quarn", "quarn last change 10/9/89", helpscreen};

void helpscreen(TextOut& out)
{
    // The array sizes are written by hand: a size larger than the number of strings would print
    // blank lines at the end, and a smaller one does not compile.
    static constexpr std::array<std::string_view, 18> before{
        "quarn -- VEMDA. Find patterns in text files",
        "",
        "     author: Jelvane",
        "     last change: 10/9/89",
        "",
        "     usage:     quarn [-axn] pattern1 [pattern2 ... pattern10]",
        "",
        "     options:  -a   output lines which contain all patterns",
        "                    (default is output lines matching any pattern)",
        "               -x   output lines that fail the match criteria",
        "               -n   line numbers for output",
        "               -c   just output count of matching lines",
        "\t       -f   fold (ignore case in character comparisons)",
        "\t       -v   display version and quit",
        "\t       -?   display help and quit",
        "",
        "     input:    STDIN",
        "     output:   STDOUT",
    };
    // The pattern limit is spelled out in this text and in the usage line above, so a change to
    // MAXPATS has to be made here by hand too.
    static constexpr std::array<std::string_view, 20> after{
        "     notes:    1. -x pat1 pat2 : output if line contains neither pat",
        "               2. -ax pat1 pat2 : output if line doesn't contain both pats",
        "               3. metacharacters in pattern",
        "\t\t    ^    match pattern at beginning of line",
        "                    \" \"  enclose embedded blanks",
        "                    ?    match any char except newline",
        "                    $    end of line",
        "                    [c1-c2]  character class",
        "\t\t    [^c1-c2] negated character class",
        "                    *    closure (0 or more occurrences of prev pattern)",
        "                    escaped chars:  \\n (newline)  \\t (tab)  \\r (cr)",
        "\t\t\t \\f (form feed)  \\b (backspace)  \\q (\")  \\p (#)",
        "\t\t\t \\s (space)  \\e (esc)",
        "               4. first pattern can't begin with \"-\"",
        "               5. up to MAXPATS patterns allowed (currently 10)",
        "               6. if -c and -n, the latter will be ignored",
        "\t       7. handles continued input lines indicated by",
        "                  & in column one.  The max continued line length is 2048",
        "                  char.  With keyboard input and output, there is now a lag",
        "\t\t  since it has to see if the following line begins with &.",
    };
    for (std::string_view line : before) {
        out.put(line);
        out.put('\n');
    }
    waitmore(out);
    writehelp(out, after);
}

// Stops at the first pattern that settles the verdict: a hit under any, a miss under all. Running
// through all n means no pattern settled it, so the answer is then the all flag itself. n must not
// exceed the table's size.
int anyall(std::string_view line, const PatTable& table, int n, bool all)
{
    for (int k = 0; k < n; ++k) {
        int found = table[static_cast<size_t>(k)]->findpat(line);
        if (!all && found)
            return 1;
        if (all && !found)
            return 0;
    }
    return all ? 1 : 0;
}

// One Search takes the whole input on the calling thread, so its count is already the total.
// searchrun's other path gets the total from runpipeline instead.
void search(const Options& opt, PatTable& table, Streams io)
{
    Search s(opt, table);
    ChunkOut out(io.out, 0);
    ChunkCount count = s.records(io.in, out);
    if (opt.count)
        writecount(count.counted, io.out);
}

namespace {

// Builds new Matchers on each call and only reads the slots, so one set of compiled patterns can
// serve several tables. Slots from count on were never filled and must not be read.
PatTable compiled(const PatSlot (&slots)[MAXPATS], int count, bool fold)
{
    PatTable table;
    for (int k = 0; k < count; ++k)
        table.push_back(std::make_unique<Matcher>(slots[k], fold));
    return table;
}

// Options and patterns are handled the same way for both paths; fast only chooses how the input is
// then searched. With options but no patterns, count stays 0 and the verdict is the all flag: -a
// alone selects each Record, and -x reverses that.
void searchrun(const Program& prog, Streams io, int argc, const char* const argv[], bool fast)
{
    if (argc <= 1)
        showhelp(prog, io.out);
    OptionScan scan = scanletters(argc, argv, "ACFNX", prog, io.out);
    Options opt;
    opt.all = scan.flags.has('A');
    opt.count = scan.flags.has('C');
    opt.fold = scan.flags.has('F');
    opt.number = scan.flags.has('N');
    opt.exclude = scan.flags.has('X');
    // Every pattern is compiled before any input is read.
    PatSlot slots[MAXPATS];
    int count = 0;
    for (int a = scan.first_operand; a < argc; ++a) {
        // The count goes up before the slot is used, so an eleventh pattern is caught here at
        // count 11, ahead of the access to slots[10], which does not exist.
        if (++count > MAXPATS)
            fatalmsg("quarn: too many patterns");
        // A copy, because folding changes the text and argv is const.
        std::string text(argv[a]);
        // Folding the whole text also changes escape letters, which does no harm because escchar
        // takes them in either case: \n and \N both give a newline.
        if (opt.fold)
            for (char& c : text)
                c = foldchar(c);
        if (!patcomp(text.c_str(), slots[count - 1]))
            fatalmsg("quarn: illegal pattern");
    }
    if (!fast) {
        PatTable table = compiled(slots, count, opt.fold);
        search(opt, table, io);
        return;
    }
    // Each thread searches with patterns of its own: their automata grow as
    // they are used.
    auto makework = [&]() -> ChunkWork {
        // The lambda returned below holds both pointers, so the table lives as long as the Search
        // built on it. slots, count and opt are captured by reference and belong to this call, so
        // makework must not be used after searchrun returns.
        auto table = std::make_shared<PatTable>(compiled(slots, count, opt.fold));
        auto s = std::make_shared<Search>(opt, *table);
        return [table, s](ChunkText& chunk, ChunkOut& out) { return s->chunk(chunk, out); };
    };
    CutRule rule{PIECEMAX, true, JOINMAX};
    // The pipeline's result covers all chunks, so the count is written once, after the whole input
    // has been searched.
    int64_t matched = runpipeline(io.in, rule, pipelinesetup(prog, io.err), makework, io.out);
    if (opt.count)
        writecount(matched, io.out);
}

} // namespace

void run(const Program& prog, Streams io, int argc, const char* const argv[]) { searchrun(prog, io, argc, argv, true); }

// Must select the same Records as run, since it serves as the reference for it; a change to the
// chunk search should be compared against this path.
void runexact(const Program& prog, Streams io, int argc, const char* const argv[])
{
    searchrun(prog, io, argc, argv, false);
}

} // namespace vemda::quarn
