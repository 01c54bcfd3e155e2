// SPDX-License-Identifier: MIT
#include "common/cmdline.h"

#include "common/bytes.h"
#include "common/numtext.h"
#include "common/platform.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>

namespace vemda {

// Carries one run of a program from its arguments to its exit code. mainprog installs the
// terminate handler, builds the three streams and hands them to runprog, which calls the body and
// then closes standard output. The option scanners and the fatal and normal endings leave the body
// by throwing ProgramExit, so control reaches that one exit path by unwinding. Messages gather in
// a fixed buffer on the way.
Message& Message::add(std::string_view text)
{
    // With len_ at 150 a text of 30 characters gives 10; once the buffer is full the difference is
    // 0 and later text is dropped.
    size_t n = std::min(text.size(), CAPACITY - len_);
    std::copy_n(text.data(), n, buf_.data() + len_);
    len_ += n;
    return *this;
}

Message& Message::addnum(int64_t n)
{
    char digits[NUMTEXTMAX];
    char* end = formatnum(digits, n, 0);
    return add({digits, static_cast<size_t>(end - digits)});
}

void fatalmsg(std::string_view message) { throw ProgramExit{255, Message(message)}; }

void fatalmsg(const Message& message) { throw ProgramExit{255, message}; }

void endprog() { throw ProgramExit{0, {}}; }

int streqi(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (foldchar(*a) != foldchar(*b))
            return 0;
        if (*a == '\0')
            return 1;
    }
}

void writehelp(TextOut& out, std::span<const std::string_view> lines)
{
    for (std::string_view line : lines) {
        out.put(line);
        out.put('\n');
    }
}

void showhelp(const Program& prog, TextOut& out)
{
    prog.helpscreen(out);
    endprog();
}

void showversion(const Program& prog, TextOut& out)
{
    out.put(prog.version);
    out.put('\n');
    endprog();
}

OptionScan scanletters(int argc, const char* const argv[], std::string_view known, const Program& prog,
                       TextOut& out)
{
    OptionScan scan{{}, 1};
    // A lone "-" is an empty group and is passed over: for "prog", "-ab", "-", "x" the scan stops
    // with first_operand at 3.
    for (; scan.first_operand < argc && argv[scan.first_operand][0] == '-'; ++scan.first_operand) {
        for (const char* p = argv[scan.first_operand] + 1; *p != '\0'; ++p) {
            char c = foldchar(*p);
            // V and ? are tested before known, so neither can serve as a program's own flag.
            if (c == 'V')
                showversion(prog, out);
            if (c == '?')
                showhelp(prog, out);
            // The range test keeps the shift in Letters between 0 and 25, within its 32 bits.
            if (c < 'A' || c > 'Z' || known.find(c) == std::string_view::npos) {
                out.put(prog.name);
                out.put(": invalid option\n");
                showhelp(prog, out);
            }
            scan.flags.set(c);
        }
    }
    return scan;
}

void scanwhole(int argc, const char* const argv[], const Program& prog, TextOut& out)
{
    const char* first = argc > 1 ? argv[1] : "";
    // The whole argument must match: "-Vx" is left to the program here, while scanletters would
    // act on its V.
    if (streqi(first, "-V"))
        showversion(prog, out);
    if (streqi(first, "-?"))
        showhelp(prog, out);
}

// The close follows a ProgramExit or a read error too, so output made before the failure goes out
// ahead of the message.
int runprog(const Program& prog, Streams io, void (*body)(const Program&, Streams, int, const char* const[]),
            int argc, const char* const argv[])
{
    int code = 0;
    Message message;
    bool outgone = false;
    try {
        body(prog, io, argc, argv);
    } catch (const ProgramExit& e) {
        code = e.code;
        message = e.message;
    } catch (const ReadError&) {
        code = 255;
        message.add(prog.name).add(": read error\n");
    } catch (const WriteError&) {
        // Only noted here; the code and message are set below, where a failure of the close joins
        // the same path.
        outgone = true;
    } catch (const std::bad_alloc&) {
        code = 255;
        message.add(prog.name).add(": out of memory\n");
    }
    if (!outgone) {
        try {
            io.out.close();
        } catch (const WriteError&) {
            outgone = true;
        }
    }
    if (outgone) {
        code = 255;
        // Appended, not replaced: a fatal message from the body stays in front when the close then
        // fails.
        message.add(prog.name).add(": write error\n");
    }
    try {
        io.err.put(message.text());
        io.err.flush();
    } catch (const WriteError&) {
        // Standard error is the last place to report to.
    }
    return code;
}

namespace {

// Goes straight to the descriptor, since a stream would need a buffer.
void writeoutofmemory(const Program& prog)
{
    writeall(STDERR_FD, prog.name.data(), prog.name.size());
    constexpr std::string_view rest = ": out of memory\n";
    writeall(STDERR_FD, rest.data(), rest.size());
}

// A terminate handler takes no parameters: what it needs lives here, set once
// when the program starts.
struct Ending {
    const Program* prog;
    std::terminate_handler previous;
};
Ending ending{};

// With no memory left even for an exception, the runtime ends the program
// through std::terminate with none in flight; any other way there keeps the
// runtime's own report.
[[noreturn]] void terminated()
{
    if (std::current_exception())
        ending.previous();
    writeoutofmemory(*ending.prog);
    // Ends at once, without running exit handlers or static destructors.
    std::_Exit(255);
}

} // namespace

int mainprog(const Program& prog, void (*body)(const Program&, Streams, int, const char* const[]), int argc,
             const char* const argv[])
{
    // Keeps a pointer, so prog must outlive the run.
    ending = {&prog, std::set_terminate(terminated)};
    startprocess();
    try {
        TextIn in(STDIN_FD);
        TextOut out(STDOUT_FD);
        TextOut err([](const char* src, size_t n) {
            writeall(STDERR_FD, src, n);
            return true;
        });
        return runprog(prog, {in, out, err}, body, argc, argv);
    } catch (const std::bad_alloc&) {
        // No room for the streams' buffers: nothing has been written yet.
        writeoutofmemory(prog);
        return 255;
    }
}

} // namespace vemda
