// SPDX-License-Identifier: MIT
// The text stream and fgetsc on arbitrary bytes in arbitrary blocks: the
// Records must be exactly those that the reading rules give for the cleaned
// text, taken piece by piece (textrecords).
#include "fuzz/fuzzkit.h"
#include "common/cmdline.h"
#include "common/contline.h"
#include "tests/kit/inproc.h"
#include "tests/ref/text.h"

#include <cstring>

using namespace vemda;

namespace {

constexpr size_t RECORDMAX = 2047;

bool isprefix(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    std::vector<size_t> sizes = drawblocks(fdp);
    bool fail = fdp.ConsumeBool();
    std::string raw = fdp.ConsumeRemainingBytesAsString();

    TextIn in(blocksource(raw, sizes, fail));
    char buf[RECORDMAX + 1];
    int16_t eof = 0;
    std::vector<std::string> got;
    bool toolong = false, readerror = false;
    try {
        while (fgetsc(buf, in, sizeof buf, eof) != nullptr) {
            size_t len = std::strlen(buf);
            FUZZ_CHECK(len <= RECORDMAX);
            FUZZ_CHECK(std::memchr(buf, '\r', len) == nullptr);
            FUZZ_CHECK(std::memchr(buf, '\x1a', len) == nullptr);
            got.emplace_back(buf, len);
        }
        if (eof == -1)
            FUZZ_CHECK(fgetsc(buf, in, sizeof buf, eof) == nullptr);
    } catch (const ProgramExit& e) {
        FUZZ_CHECK(e.code == 255 && e.message.text() == "fgetsc: continued line too long");
        toolong = true;
    } catch (const ReadError&) {
        readerror = true;
    }

    ref::TextRecords want = ref::textrecords(raw);
    if (want.toolong)
        want.records.pop_back();  // the Record that would grow too long is never delivered
    if (fail && raw.find('\x1a') == std::string::npos) {
        // The failure comes once every byte is read, so it can cut the last
        // Record short (or come before the too-long test of the last piece),
        // but it must end the reading and nothing delivered may differ.
        FUZZ_CHECK(readerror || (toolong && want.toolong));
        FUZZ_CHECK(isprefix(got, want.records));
        return 0;
    }
    FUZZ_CHECK(!readerror);
    FUZZ_CHECK(toolong == want.toolong);
    FUZZ_CHECK(got == want.records);
    if (!toolong)
        FUZZ_CHECK(eof == (got.empty() ? 0 : -1));
    return 0;
}
