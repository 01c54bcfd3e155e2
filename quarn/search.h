// SPDX-License-Identifier: MIT
// The search of a text's Records, in place where it can be.
//
// Invariant: lines(p, end) is given a stretch whose Records are exactly what
// the continued-line reader would return there, one physical line each and
// none joined to the one before: either plain lines (each ends in a newline,
// holds at most 134 characters with it and no NUL; plainlines, or a chunk the
// reader found plain), or, under a lazy plan, a stretch in which no piece
// begins with "&" and no byte would be cleaned (lazyspan, or under a watched
// plan the finder's own pass), where only the Records around the finders'
// hits are cut out, 134 characters a piece from each line start; a lazy plan
// takes a chunk's raw bytes so, while they are their own cleaned text.
// Everything else is read Record by Record through fgetsc, with the same
// verdicts.
#pragma once

#include "common/pipeline.h"
#include "quarn/plan.h"
#include "quarn/quarn.h"
#include "common/reader.h"
#include "quarn/report.h"
#include "quarn/spans.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace vemda::quarn {

class Search {
public:
    Search(const Options& opt, PatTable& table);

    // Reads every Record of in, each through the continued-line reader, and
    // writes or counts the selected ones, the Record numbers counted from
    // in's start.
    ChunkCount records(TextIn& in, ChunkOut& out);
    // records on a chunk of the pipeline, in its raw bytes where it can be.
    ChunkCount chunk(ChunkText& chunk, ChunkOut& out);

private:
    void record(std::string_view rec)
    {
        report_.record(rec, (anyall(rec, table_, n_, opt_.all) != 0) != opt_.exclude);
    }
    // The length of the prefix of [p, p+n) that lines can take.
    size_t span(const char* p, size_t n) const
    {
        return plan_.lazy() ? lazyspan(p, n, nulends_) : plainlines(p, n);
    }
    // Reads every Record of in, counting on from the Records before. fast
    // allows searching runs of plain lines in place; whole tells that every
    // whole line of in may be searched in place at once (see lines).
    void read(TextIn& in, bool whole, bool fast);
    // Reads the Records of a chunk's raw bytes [p, p+n) under a lazy plan
    // while the raw bytes are their own cleaned text; returns where that
    // stopped, a line start, or n at the end.
    size_t rawrecords(const char* p, size_t n);
    // Under a watched plan: a lazy span of [p, p+n) found by the finder's own
    // pass, searched in place; returns its length.
    size_t watched(const char* p, size_t n);
    // [p, end): a span, searched in place.
    void lines(const char* p, const char* end);

    struct Held {
        const char* start;
        const char* text;  // the end of what the reader keeps: the first NUL, or end
        const char* end;
    };
    Held holder(const char* p, const char* h, const char* end);
    // The first hit of any finder in [p, end), p a Record start, and its finder.
    std::pair<const char*, size_t> nexthit(const char* p, const char* end);
    void finders(const char* p, const char* end);
    // Reports the Records from p before rec, and rec, which holds the hit of
    // finder by.
    void take(const char* p, const Held& rec, const char* hit, size_t by);
    void scan(const char* p, const char* end);

    const Options& opt_;
    // Under -x the Records without a hit are written as the text holds them,
    // so a NUL, where the reader's copy of a Record ends, ends a lazy span.
    const bool nulends_;
    PatTable& table_;
    int n_;
    Plan plan_;
    Report report_;
    // What the finders' searches have found ahead in the span being searched.
    struct Ahead {
        std::vector<const char*> hits;  // the next hit of each finder, nullptr when not known
        const char* nul = nullptr;      // the next NUL, the span's end when none, nullptr when not known
        // A new span begins: what was found ahead in the one before holds nothing.
        void forget()
        {
            std::fill(hits.begin(), hits.end(), nullptr);
            nul = nullptr;
        }
    };
    Ahead ahead_;
};

} // namespace vemda::quarn
