// SPDX-License-Identifier: MIT
// What the five programs share about their command line and their end:
// letter options and whole-argument options, the version line, the help
// screen, the fatal error, and the one exit path that flushes and closes
// standard output and turns a failed write or a failed allocation into an
// error. The exit path allocates nothing: it must work when memory is gone.
#pragma once

#include "common/textin.h"
#include "common/textout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vemda {

struct Program {
    std::string_view name;     // "colpik": the prefix of its messages
    std::string_view version;  // "colpik last change 9/19/89"
    void (*helpscreen)(TextOut& out);  // writes the help screen; showhelp ends the program after it
};

// The standard streams of one run; err is written through at once.
struct Streams {
    TextIn& in;
    TextOut& out;
    TextOut& err;
};

// A message for standard error, built in place: making one never allocates.
// Text beyond its capacity, far more than any message needs, is cut off.
class Message {
public:
    static constexpr size_t CAPACITY = 160;

    Message() = default;
    explicit Message(std::string_view text) { add(text); }
    Message& add(std::string_view text);
    Message& addnum(int64_t n);
    std::string_view text() const { return {buf_.data(), len_}; }

private:
    std::array<char, CAPACITY> buf_;
    size_t len_ = 0;
};

// Unwinds to the exit path with an exit code and a message for standard error.
struct ProgramExit {
    int code;
    Message message;
};

// Fatal error: message (byte for byte, no newline added) and exit code 255.
[[noreturn]] void fatalmsg(std::string_view message);
[[noreturn]] void fatalmsg(const Message& message);
// The normal end of the program: exit code 0.
[[noreturn]] void endprog();

// 1 when the strings are equal without regard to case, else 0.
int streqi(const char* a, const char* b);

// Writes each line and a newline: the body of a help screen.
void writehelp(TextOut& out, std::span<const std::string_view> lines);

// The program's help screen, then exit code 0. The program's own part only
// writes, so that whatever calls this knows it does not return.
[[noreturn]] void showhelp(const Program& prog, TextOut& out);

// The version line and exit code 0.
[[noreturn]] void showversion(const Program& prog, TextOut& out);

// The option letters that were given, folded to upper case.
class Letters {
public:
    void set(char upper) { bits_ |= bit(upper); }
    bool has(char upper) const { return (bits_ & bit(upper)) != 0; }

private:
    static uint32_t bit(char upper) { return uint32_t{1} << (upper - 'A'); }
    uint32_t bits_ = 0;
};

struct OptionScan {
    Letters flags;
    int first_operand;  // index into argv of the first operand (argc when none)
};

// Scans the leading option groups. known holds the upper-case letters that set
// flags; V writes the version line, ? shows the help, and any other character
// writes "<name>: invalid option" and shows the help.
OptionScan scanletters(int argc, const char* const argv[], std::string_view known, const Program& prog,
                       TextOut& out);

// -v / -V writes the version line, -? shows the help; the first argument
// counts as missing (an empty string) when there is none.
void scanwhole(int argc, const char* const argv[], const Program& prog, TextOut& out);

// Runs one program to its end and returns its exit code: flushes and closes
// standard output, writes a fatal message, and turns a failed read, write or
// allocation into "<name>: read error\n", "<name>: write error\n" or
// "<name>: out of memory\n" with exit code 255. After a failed write nothing
// more is written to standard output.
int runprog(const Program& prog, Streams io, void (*body)(const Program&, Streams, int, const char* const[]),
            int argc, const char* const argv[]);

// The same on the process's own standard streams. A write to standard error
// that fails is dropped: there is nowhere left to report it. A file size
// limit makes a write fail rather than end the process.
int mainprog(const Program& prog, void (*body)(const Program&, Streams, int, const char* const[]), int argc,
             const char* const argv[]);

} // namespace vemda
