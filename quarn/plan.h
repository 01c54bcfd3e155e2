// SPDX-License-Identifier: MIT
// The plan of a search: what is looked for in a run of lines before the
// patterns decide (a needle, a set of bytes, a line start), and what a hit
// tells of its Record.
#pragma once

#include "quarn/byteset.h"
#include "quarn/needle.h"
#include "quarn/quarn.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemda::quarn {

// What a finder's hit tells of the Record that holds it.
enum class Hit {
    Candidate,  // it may match: the patterns decide
    Confirmed,  // it matches the pattern
};

// Where a line that a pattern matches can be: at a literal that every match
// holds, or else at a byte that leaves the automaton's start.
struct Finder {
    std::optional<Needle> needle;
    std::optional<ByteSet> bytes;
    // The pattern anchors the needle at a line start. The pieces of long
    // lines begin Records too, with no newline before them: a hit counts
    // only where a Record begins.
    bool linestart = false;
    Hit hit = Hit::Candidate;  // what a Record holding the needle (or the byte) is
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
    size_t length() const { return bytes ? 1 : needle->size(); }
    // A place in [pos, end) inside the next Record that may match, or end;
    // pos is a Record start.
    const char* find(const char* pos, const char* end) const;
    // find with the needle's watch (see Needle::watch), where the needle
    // watches: hits are looked for from from on (pos <= from).
    bool watches() const { return needle && needle->watches(); }
    HitOrStop watch(const char* pos, const char* from, const char* end, SpanStops stops) const;
};


// How the Records of a run of lines are searched.
struct Plan {
    enum class Kind {
        Constant,  // every Record has the same verdict
        Finders,   // only Records that hold a finder's hit may be selected
        Scan,      // one pattern's automaton runs over the lines
        PerLine,   // each line is matched on its own
    };
    Kind kind = Kind::PerLine;
    bool constant = false;        // Kind::Constant: the verdict before -x
    std::vector<Finder> finders;  // Kind::Finders: what is searched for
    // The needles of the finders, one each, searched for at once where that pays.
    std::optional<NeedleSet> together;
    // Under finders only the Records around hits are looked at, so spans may
    // hold long lines and NULs (lazyspan).
    bool lazy() const { return kind == Kind::Finders; }
    // The search looks in the same pass for where a lazy span ends: one
    // finder's, or that of the needles together.
    bool watched() const { return lazy() && (together || (finders.size() == 1 && finders[0].watches())); }
};

Plan makeplan(const Options& opt, const PatTable& table);

} // namespace vemda::quarn
