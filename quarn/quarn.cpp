// SPDX-License-Identifier: MIT
#include "quarn.h"

#include "bufscan.h"
#include "contline.h"
#include "keyboard.h"
#include "pipeline.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

const Program QUARN{"quarn", "quarn last change 10/9/89", showhelp};

void showhelp(TextOut& out)
{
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

namespace {

// Where a line that a pattern matches can be: at a literal that every match
// holds, or else at a byte that leaves the automaton's start.
struct Finder {
    std::optional<Needle> needle;
    std::optional<Needle> first;    // the needle without its leading newline, for the first line
    std::optional<ByteSet> bytes;
    bool linestart = false;  // the needle begins with the newline before a line that the pattern anchors
    bool pure = false;       // a Record holding the needle (or the byte) matches the pattern
    std::string others;      // bytes that every match holds besides the needle: at most a few

    // Whether text may match: it holds all the others, which a few library
    // searches tell faster than the automaton ('?*q?*z' at a "z").
    bool mayhold(std::string_view text) const
    {
        for (char c : others)
            if (text.find(c) == std::string_view::npos)
                return false;
        return true;
    }

    // How many bytes a hit covers from the place find returns.
    size_t length() const { return bytes ? 1 : first->size(); }
    // A place in [pos, end) inside the next line that may match, or end; pos
    // is a line start and begin the start of the stretch.
    const char* find(const char* pos, const char* begin, const char* end) const;
};

const char* Finder::find(const char* pos, const char* begin, const char* end) const
{
    if (bytes)
        return bytes->find(pos, end);
    if (!linestart)
        return needle->find(pos, end);
    if (pos == begin && static_cast<size_t>(end - pos) >= first->size() && first->at(pos))
        return pos;
    // pos is a line start: the newline before it lies in the stretch.
    const char* h = needle->find(pos == begin ? pos : pos - 1, end);
    return h == end ? end : h + 1;
}

// The longest run of elements, outside closures, that each take one byte or
// one letter in either case: every match holds it.
std::optional<Finder> findliteral(const PatNfa& nfa)
{
    auto single = [&](int k) -> std::optional<Needle::Pos> {
        if (nfa.star.has(k))
            return std::nullopt;
        int count = 0;
        int byte = 0;
        for (int c = 1; c < 256; ++c)
            if (nfa.accepts[static_cast<size_t>(c)].has(k)) {
                ++count;
                byte = c;
            }
        if (count == 1)
            return Needle::Pos{static_cast<uint8_t>(byte), false};
        if (count == 2 && byte >= 'a' && byte <= 'z' && nfa.accepts[static_cast<size_t>(byte - 32)].has(k))
            return Needle::Pos{static_cast<uint8_t>(byte), true};
        return std::nullopt;
    };
    // Of runs equally long, the one with the rarest bytes: '?*q?*z' is
    // searched for its "z".
    auto rareness = [&](int from, int len) {
        std::vector<Needle::Pos> pos;
        for (int k = from; k < from + len; ++k)
            pos.push_back(*single(k));
        return Needle(std::move(pos)).rareness();
    };
    int best = 0, bestlen = 0;
    for (int k = 0, run = 0; k < nfa.n; ++k) {
        run = single(k) ? run + 1 : 0;
        if (run > bestlen || (run == bestlen && run > 0 && rareness(k - run + 1, run) > rareness(best, bestlen))) {
            bestlen = run;
            best = k - run + 1;
        }
    }
    if (bestlen == 0)
        return std::nullopt;
    Finder f;
    std::vector<Needle::Pos> pos;
    f.linestart = nfa.anchored && best == 0;
    if (f.linestart)
        pos.push_back({'\n', false});
    bool inner_newline = false;
    for (int k = best; k < best + bestlen; ++k) {
        pos.push_back(*single(k));
        inner_newline |= pos.back().byte == '\n' && k + 1 < best + bestlen;
    }
    f.pure = bestlen == nfa.n && (!nfa.anchored || f.linestart) && !inner_newline;
    constexpr size_t MAXOTHERS = 3;
    for (int k = 0; k < nfa.n && f.others.size() < MAXOTHERS; ++k)
        if (auto ps = single(k); ps && !ps->caseless && (k < best || k >= best + bestlen))
            if (f.others.find(static_cast<char>(ps->byte)) == std::string::npos)
                f.others += static_cast<char>(ps->byte);
    f.first.emplace(std::vector<Needle::Pos>(pos.begin() + (f.linestart ? 1 : 0), pos.end()));
    f.needle.emplace(std::move(pos));
    return f;
}

// The pattern matches as soon as byte c leaves the start: one element takes
// it and every element after that one may take nothing.
bool matchesat(const PatNfa& nfa, uint8_t c)
{
    for (int k = 0; k < nfa.n; ++k) {
        if (!nfa.start.has(k) || !nfa.accepts[c].has(k))
            continue;
        bool rest = true;
        for (int j = k + 1; j < nfa.n; ++j)
            rest &= nfa.star.has(j);
        if (rest)
            return true;
    }
    return false;
}

// Without an anchor a line stays in the start state, and so cannot match,
// until a byte that some start position takes; worth a search when those
// bytes are rare in text.
std::optional<Finder> findbytes(const PatNfa& nfa)
{
    if (nfa.anchored)
        return std::nullopt;
    bool member[256] = {};
    int count = 0;
    for (int c = 0; c < 256; ++c) {
        const PosSet& acc = nfa.accepts[static_cast<size_t>(c)];
        for (size_t i = 0; i < PosSet::WORDS && !member[c]; ++i)
            member[c] = (acc.w[i] & nfa.start.w[i]) != 0;
        count += member[c];
    }
    for (char c : std::string_view(" etaoinshr"))
        if (member[static_cast<uint8_t>(c)])
            return std::nullopt;
    member[0] = member[1];  // plain lines hold no NUL: it may join a range
    Finder f;
    f.bytes.emplace(member);
    if (!f.bytes->ranged() && count > 64)
        return std::nullopt;
    // Under '[0-9][0-9]*' a line with a digit matches, whatever follows it.
    f.pure = true;
    for (int c = 1; c < 256; ++c)
        f.pure &= !member[c] || matchesat(nfa, static_cast<uint8_t>(c));
    return f;
}

std::optional<Finder> findfinder(const PatNfa& nfa)
{
    if (nfa.start.has(nfa.n))
        return std::nullopt;  // matches every line
    std::optional<Finder> f = findliteral(nfa);
    return f ? f : findbytes(nfa);
}

class Search {
public:
    Search(const Options& opt, PatTable& table);

    // Reads every Record of in and writes or counts the selected ones, the
    // Record numbers counted from in's start. fast allows searching runs of
    // plain lines in place; facts, where known, tell that in is all plain
    // lines.
    ChunkCount records(TextIn& in, const ChunkFacts* facts, ChunkOut& out, bool fast);

    void record(std::string_view rec)
    {
        ++recno_;
        emit(rec, (anyall(rec, table_, n_, opt_.all) != 0) != opt_.exclude);
    }
    // The length of the prefix of [p, p+n) that lines can take.
    size_t span(const char* p, size_t n) const { return lazy_ ? lazyspan(p, n, opt_.exclude) : plainlines(p, n); }
    // [p, end): a span, searched in place.
    void lines(const char* p, const char* end);

private:
    enum class Plan { Constant, Finders, Scan, PerLine };

    void emit(std::string_view rec, bool selected)
    {
        if (!selected)
            return;
        if (opt_.count) {
            ++matched_;
            return;
        }
        if (opt_.number) {
            chunkout_->number(recno_);
            out_->put(": ");
        }
        out_->put(rec);
    }
    void one(const char* p, const char* end, bool selected)
    {
        ++recno_;
        emit({p, static_cast<size_t>(end - p)}, selected);
    }
    struct Held {
        const char* start;
        const char* text;  // the end of what the reader keeps: the first NUL, or end
        const char* end;
    };
    Held holder(const char* p, const char* h, const char* end);
    // Lines [p, end) that all have the same verdict.
    void same(const char* p, const char* end, bool selected);
    void finders(const char* p, const char* end);
    void scan(const char* p, const char* end);

    const Options& opt_;
    PatTable& table_;
    int n_;
    ChunkOut* chunkout_ = nullptr;
    TextOut* out_ = nullptr;
    int64_t recno_ = 0;
    int64_t matched_ = 0;
    Plan plan_ = Plan::PerLine;
    bool constant_ = false;
    // Only the Records around hits are looked at, so spans may hold long lines
    // and NULs (lazyspan): taken when what lies between hits needs no count of
    // its Records, nor, when it is written, a look for NULs.
    bool lazy_ = false;
    std::vector<Finder> finders_;     // Plan::Finders: what is searched for
    std::vector<const char*> next_;  // the next hit of each finder, nullptr when not known
    const char* nul_ = nullptr;      // the next NUL of the span, its end when none, nullptr when not known
};

Search::Search(const Options& opt, PatTable& table) : opt_(opt), table_(table), n_(static_cast<int>(table.size()))
{
    // A pattern that matches the empty text at position 0 matches every line.
    bool anyalways = false;
    std::vector<std::optional<Finder>> found;
    for (auto& m : table_) {
        anyalways |= m->nfa().start.has(m->nfa().n);
        found.push_back(findfinder(m->nfa()));
    }
    if (n_ == 0 || (!opt_.all && anyalways)) {
        plan_ = Plan::Constant;
        constant_ = n_ == 0 ? opt_.all : true;
    } else if (!opt_.all) {
        bool every = true;
        for (auto& f : found)
            every &= f.has_value();
        if (every) {
            plan_ = Plan::Finders;
            for (auto& f : found)
                finders_.push_back(std::move(*f));
        } else if (n_ == 1) {
            plan_ = Plan::Scan;
        }
    } else {
        // One pattern's finder picks the lines; the longest literal is the rarest.
        auto worth = [](const std::optional<Finder>& f) { return !f ? 0 : f->needle ? 1 + f->needle->size() : 1; };
        size_t best = 0;
        for (size_t k = 1; k < found.size(); ++k)
            if (worth(found[k]) > worth(found[best]))
                best = k;
        if (found[best]) {
            plan_ = Plan::Finders;
            found[best]->pure = false;  // the other patterns must match too
            finders_.push_back(std::move(*found[best]));
        }
    }
    next_.assign(finders_.size(), nullptr);
    // A needle that begins with the newline before the line misses a Record
    // that begins at a piece cut.
    bool cutsafe = plan_ == Plan::Finders;
    for (const Finder& f : finders_)
        cutsafe &= !f.linestart;
    lazy_ = cutsafe && !opt_.number && !(opt_.count && opt_.exclude);
}

Search::Held Search::holder(const char* p, const char* h, const char* end)
{
    // Pieces are cut every 134 characters from the line start, and in a span
    // no piece joins the one before; p is a Record start, so also a piece
    // start. The piece holding h ends at a newline within 134 characters of
    // its start, or there.
    const char* back = lastnl(p, h);
    const char* ls = back ? back + 1 : p;
    const char* rs = ls + (h - ls) / PIECEMAX * PIECEMAX;
    const char* nl = nextnl(h, std::min(rs + PIECEMAX, end), end);
    const char* re = nl ? nl + 1 : rs + PIECEMAX;
    if (lazy_ && !opt_.exclude && (nul_ == nullptr || nul_ < rs)) {
        auto z = static_cast<const char*>(std::memchr(rs, '\0', static_cast<size_t>(end - rs)));
        nul_ = z ? z : end;
    }
    return {rs, nul_ != nullptr && nul_ < re ? nul_ : re, re};
}

void Search::same(const char* p, const char* end, bool selected)
{
    auto n = static_cast<size_t>(end - p);
    if (!selected) {
        // The record number is only ever written under -n without -c.
        if (opt_.number && !opt_.count)
            recno_ += static_cast<int64_t>(countnl(p, n));
        return;
    }
    if (opt_.count) {
        matched_ += static_cast<int64_t>(countnl(p, n));
        return;
    }
    if (!opt_.number) {
        out_->put({p, n});
        return;
    }
    while (p < end) {
        auto le = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))) + 1;
        one(p, le, true);
        p = le;
    }
}

void Search::finders(const char* p, const char* end)
{
    std::fill(next_.begin(), next_.end(), nullptr);
    nul_ = nullptr;
    const char* begin = p;
    while (p < end) {
        const char* hit = end;
        size_t by = 0;
        for (size_t k = 0; k < finders_.size(); ++k) {
            if (next_[k] == nullptr || next_[k] < p)
                next_[k] = finders_[k].find(p, begin, end);
            if (next_[k] < hit) {
                hit = next_[k];
                by = k;
            }
        }
        if (hit == end) {
            same(p, end, opt_.exclude);
            return;
        }
        Held rec = holder(p, hit, end);
        same(p, rec.start, opt_.exclude);
        std::string_view text(rec.start, static_cast<size_t>(rec.text - rec.start));
        const Finder& f = finders_[by];
        // A pattern whose finder is the only one, or which must match under
        // -a, decides alone when it cannot match.
        bool alone = n_ == 1 || opt_.all;
        bool found = (f.pure && hit + f.length() <= rec.text) ||
                     ((!alone || f.mayhold(text)) && anyall(text, table_, n_, opt_.all));
        one(rec.start, rec.text, found != opt_.exclude);
        p = rec.end;
    }
}

void Search::scan(const char* p, const char* end)
{
    Dfa& dfa = table_[0]->linedfa();
    const int32_t* t = dfa.table();
    int32_t s = Dfa::LINEEND;
    const char* ls = p;
    while (p < end) {
        auto c = static_cast<uint8_t>(*p);
        int32_t to = t[static_cast<size_t>(s) * 256 + c];
        if (to == Dfa::UNKNOWN) {
            to = dfa.build(s, c);
            t = dfa.table();
        }
        if (to > Dfa::DEAD) {
            s = to;
            ++p;
        } else if (to == Dfa::MATCH || to == Dfa::DEAD) {
            p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))) + 1;
            one(ls, p, (to == Dfa::MATCH) != opt_.exclude);
            ls = p;
            s = Dfa::LINEEND;
        } else {
            ++p;
            one(ls, p, opt_.exclude);
            ls = p;
            s = Dfa::LINEEND;
        }
    }
}

void Search::lines(const char* p, const char* end)
{
    switch (plan_) {
    case Plan::Constant:
        same(p, end, constant_ != opt_.exclude);
        return;
    case Plan::Finders:
        finders(p, end);
        return;
    case Plan::Scan:
        scan(p, end);
        return;
    case Plan::PerLine:
        while (p < end) {
            auto le = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))) + 1;
            record({p, static_cast<size_t>(le - p)});
            p = le;
        }
        return;
    }
}

ChunkCount Search::records(TextIn& in, const ChunkFacts* facts, ChunkOut& out, bool fast)
{
    chunkout_ = &out;
    out_ = &out.text();
    recno_ = 0;
    matched_ = 0;
    if (fast && facts != nullptr && facts->plain()) {
        // The reader cut the chunk where no Record continues: every whole
        // line of it is a Record of its own.
        TextIn::Window w = in.window();
        if (const void* nl = memrchr(w.data, '\n', w.size)) {
            auto n = static_cast<size_t>(static_cast<const char*>(nl) - w.data) + 1;
            lines(w.data, w.data + n);
            in.consume(n);
        }
    }
    char rec[RECSIZE];
    int16_t eof = 0;
    for (;;) {
        if (fast) {
            TextIn::Window w = in.window();
            size_t n = span(w.data, w.size);
            if (n > 0) {
                lines(w.data, w.data + n);
                in.consume(n);
            }
        }
        if (fgetsc(rec, in, RECSIZE, eof) == nullptr)
            break;
        record({rec, std::strlen(rec)});
    }
    return {recno_, matched_};
}

void writecount(int64_t matched, TextOut& out)
{
    out.putnum(matched);
    out.put(" matched\n");
}

} // namespace

void search(const Options& opt, PatTable& table, Streams io, bool fast)
{
    Search s(opt, table);
    ChunkOut out(io.out, 0);
    ChunkCount count = s.records(io.in, nullptr, out, fast);
    if (opt.count)
        writecount(count.counted, io.out);
}

namespace {

PatTable compiled(const PatSlot (&slots)[MAXPATS], int count, bool fold)
{
    PatTable table;
    for (int k = 0; k < count; ++k)
        table.push_back(std::make_unique<Matcher>(slots[k], fold));
    return table;
}

void run(const Program& prog, Streams io, int argc, const char* const argv[], bool fast)
{
    if (argc <= 1)
        showhelp(io.out);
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
        if (++count > MAXPATS)
            fatalmsg("quarn: too many patterns");
        std::string text(argv[a]);
        if (opt.fold)
            for (char& c : text)
                c = foldchar(c);
        if (!patcomp(text.c_str(), slots[count - 1]))
            fatalmsg("quarn: illegal pattern");
    }
    if (!fast) {
        PatTable table = compiled(slots, count, opt.fold);
        search(opt, table, io, false);
        return;
    }
    // Each thread searches with patterns of its own: their automata grow as
    // they are used.
    auto makework = [&]() -> ChunkWork {
        auto table = std::make_shared<PatTable>(compiled(slots, count, opt.fold));
        auto s = std::make_shared<Search>(opt, *table);
        return [table, s](TextIn& chunk, const ChunkFacts& facts, ChunkOut& out) {
            return s->records(chunk, &facts, out, true);
        };
    };
    CutRule rule{PIECEMAX, true, PIECEMAX * (RECSIZE + 1)};
    int64_t matched = runpipeline(io.in, rule, pipelinesetup(prog, io.err), makework, io.out);
    if (opt.count)
        writecount(matched, io.out);
}

} // namespace

void quarn(const Program& prog, Streams io, int argc, const char* const argv[]) { run(prog, io, argc, argv, true); }

void quarnexact(const Program& prog, Streams io, int argc, const char* const argv[])
{
    run(prog, io, argc, argv, false);
}
