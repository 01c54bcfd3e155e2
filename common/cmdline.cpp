#include "cmdline.h"

#include <unistd.h>

void fatalmsg(std::string_view message) { throw ProgramExit{255, std::string(message)}; }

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
    for (; scan.first_operand < argc && argv[scan.first_operand][0] == '-'; ++scan.first_operand) {
        for (const char* p = argv[scan.first_operand] + 1; *p != '\0'; ++p) {
            char c = foldchar(*p);
            if (c == 'V')
                showversion(prog, out);
            if (c == '?')
                prog.showhelp(out);
            if (c < 'A' || c > 'Z' || known.find(c) == std::string_view::npos) {
                out.put(prog.name);
                out.put(": invalid option\n");
                prog.showhelp(out);
            }
            scan.flags.set(c);
        }
    }
    return scan;
}

void scanwhole(int argc, const char* const argv[], const Program& prog, TextOut& out)
{
    const char* first = argc > 1 ? argv[1] : "";
    if (streqi(first, "-V"))
        showversion(prog, out);
    if (streqi(first, "-?"))
        prog.showhelp(out);
}

int runprog(const Program& prog, Streams io, void (*body)(const Program&, Streams, int, const char* const[]),
            int argc, const char* const argv[])
{
    ProgramExit end{0, {}};
    try {
        body(prog, io, argc, argv);
    } catch (const ProgramExit& e) {
        end = e;
    } catch (const ReadError&) {
        end = {255, std::string(prog.name) + ": read error\n"};
    }
    io.out.flush();
    if (io.out.failed())
        end = {255, end.message + std::string(prog.name) + ": write error\n"};
    io.err.put(end.message);
    io.err.flush();
    return end.code;
}

int mainprog(const Program& prog, void (*body)(const Program&, Streams, int, const char* const[]), int argc,
             const char* const argv[])
{
    TextIn in(STDIN_FILENO);
    TextOut out(STDOUT_FILENO);
    TextOut err(STDERR_FILENO);
    return runprog(prog, {in, out, err}, body, argc, argv);
}
