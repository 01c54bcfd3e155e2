// SPDX-License-Identifier: MIT
// blisk in process on arbitrary file contents: either the whole run on a
// named file (an in-memory file, with a first argument drawn from the input)
// or the checking pass on the bytes in arbitrary blocks, perhaps ending in a
// read failure. It ends with 0 or 255, writes exactly the reports that the
// rules give, the same with any number of threads over chunks of any size,
// and every display line is printable ASCII.
#include "blisk/blisk.h"
#include "tests/ref/blisk.h"
#include "fuzz/fuzzkit.h"
#include "tests/kit/inproc.h"

#include <array>
#include <sys/mman.h>
#include <unistd.h>

using namespace vemda;
using namespace vemda::blisk;

namespace {

// The first argument, or none; FILE stands for the file's own name.
constexpr std::array<const char*, 6> FIRST{"FILE", "-v", "-V", "-?", "-vv", nullptr};

void checkbody(const Program&, Streams io, int, const char* const[])
{
    ChunkOut out(io.out, 0);
    checkfile(io.in, out, 0);
}

// The input as a file with a name, removed when the run is done.
struct MemFile {
    int fd;
    std::string name;
    explicit MemFile(const std::string& bytes) : fd(memfd_create("blisk", MFD_CLOEXEC))
    {
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        name = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemFile() { close(fd); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    PipelineChoice many = drawpipeline(fdp);
    bool whole = fdp.ConsumeBool();
    std::vector<size_t> sizes = drawblocks(fdp);
    bool fail = !whole && fdp.ConsumeBool();
    bool writefail = fdp.ConsumeIntegral<uint8_t>() < 16;
    size_t outlimit = fdp.ConsumeIntegralInRange<size_t>(0, 4096);
    const char* first = FIRST[fdp.ConsumeIntegralInRange<size_t>(0, FIRST.size() - 1)];
    std::vector<std::string> extra(fdp.ConsumeIntegralInRange(0, 2));
    for (std::string& e : extra)
        e = fdp.ConsumeRandomLengthString(8);
    std::string input = fdp.ConsumeRemainingBytesAsString();

    Result got;
    bool checked = true;  // the file's reports are what the run writes
    size_t limit = writefail ? outlimit : SIZE_MAX;
    if (whole) {
        MemFile file(input);
        std::vector<std::string> args{"blisk"};
        if (first != nullptr)
            args.emplace_back(std::string_view(first) == "FILE" ? file.name.c_str() : first);
        args.insert(args.end(), extra.begin(), extra.end());
        checked = first != nullptr && std::string_view(first) == "FILE";
        auto runonce = [&] {
            return runinproc(BLISK, blisk::run, args, {"", {TextIn::BLOCK}, false, limit, NOWATCHDOG});
        };
        // Any number of threads over chunks of any size writes what one does.
        got = withpipeline(1, 1 << 20, runonce);
        FUZZ_CHECK(withpipeline(many.threads, many.chunk, runonce) == got);
    } else {
        got = runinproc(BLISK, checkbody, {"blisk", "file"}, {input, sizes, fail, limit, NOWATCHDOG});
    }
    const std::string& out = got.out;
    const std::string& err = got.err;
    int code = got.code;

    FUZZ_CHECK(code == 0 || code == 255);
    FUZZ_CHECK(code == 0 ? err.empty() : !err.empty() && err.back() == '\n');
    if (!checked || writefail)
        return 0;

    std::vector<ref::BliskReport> reports = ref::bliskref(input);
    std::string want = ref::joined(reports);
    if (fail && input.find('\x1a') == std::string::npos) {
        // The failure comes once every byte is read: the reports up to the
        // unfinished line stay written.
        FUZZ_CHECK(code == 255);
        FUZZ_CHECK(err == "blisk: read error\n");
        FUZZ_CHECK(want.compare(0, out.size(), out) == 0);
        return 0;
    }
    FUZZ_CHECK(code == 0);
    FUZZ_CHECK(out == want);
    size_t at = 0;
    for (const ref::BliskReport& r : reports) {
        if (!r.toolong)
            for (size_t i = at; i + 1 < at + r.text.size(); ++i)
                FUZZ_CHECK(out[i] >= ' ' && out[i] <= '~');
        at += r.text.size();
    }
    return 0;
}
