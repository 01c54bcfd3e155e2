// SPDX-License-Identifier: MIT
// What one run of a program gave, byte for byte: the result type of every
// runner in the kit, in process or as a child.
#pragma once

#include <ostream>
#include <string>

struct Result {
    std::string out;
    std::string err;
    int code = -1;            // exit code, or -1 when the child did not exit normally
    bool timed_out = false;
    bool operator==(const Result&) const = default;
    friend void PrintTo(const Result& r, std::ostream* os)
    {
        *os << "out '" << r.out << "' err '" << r.err << "' code " << r.code << (r.timed_out ? " (timed out)" : "");
    }
};
