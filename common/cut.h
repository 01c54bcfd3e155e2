// SPDX-License-Identifier: MIT
// Where a chunk may end: only where a reader of the whole input would begin a
// new Record (or line). That is at the start of the input, after a newline
// whose next kept byte is not "&", or at a piece boundary of a long line
// whose byte there is not "&". So no Record, piece or continuation crosses a
// cut, and the work on a chunk needs nothing from the chunks before it but
// their counts. Carriage returns are not kept, and do not count.
#pragma once

#include <cstddef>

namespace vemda {

// How the program that reads the chunks takes its lines.
struct CutRule {
    size_t piece;     // a longer line is read in pieces of this many characters
    bool joins;       // a piece that begins with "&" continues the Record before it
    size_t joinmax;   // under joins: kept bytes past which a Record must have ended the run
};

// Past this many bytes without a newline where a chunk may end, the cut is
// looked for a byte at a time among the pieces of the long line.
inline constexpr size_t NEWLINESPAN = 64 * 1024;

// What the newlines of some bytes tell of a place where a chunk may end.
struct NewlineCut {
    enum class Kind {
        found,    // just after a newline, at at
        unknown,  // the bytes end before they tell whether the Record goes on
        none,     // no newline there ends a Record
    } kind;
    size_t at = 0;
};

// The first newline in [p+from, p+to) after which a chunk may end, the bytes
// up to p+n telling what follows it.
NewlineCut firstnewlinecut(const char* p, size_t n, size_t from, size_t to, const CutRule& rule);

// The first place at or after from in the raw bytes [p, p+n) where a chunk may
// end, p being a chunk start; SIZE_MAX when the bytes do not tell yet (more
// are needed). A stretch longer than rule.joinmax without one is cut all the
// same: the program stops inside it.
size_t findcut(const char* p, size_t n, size_t from, const CutRule& rule);

// The last place in (0, n] where a chunk may end that the bytes [p, p+n) tell
// of, or 0.
size_t lastcut(const char* p, size_t n, const CutRule& rule);

} // namespace vemda
