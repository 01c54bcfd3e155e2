// SPDX-License-Identifier: MIT
#include "quarn/report.h"

#include "common/contline.h"
#include "quarn/recordcount.h"

#include <algorithm>
#include <cstring>

namespace vemda::quarn {

void Report::start(ChunkOut& out)
{
    chunkout_ = &out;
    out_ = &out.text();
    recno_ = 0;
    matched_ = 0;
}

void Report::same(const char* p, const char* end, bool selected)
{
    auto n = static_cast<size_t>(end - p);
    if (!selected) {
        // The record number is only ever written under -n without -c.
        if (opt_.number && !opt_.count)
            recno_ += static_cast<int64_t>(countrecords(p, n));
        return;
    }
    if (opt_.count) {
        matched_ += static_cast<int64_t>(countrecords(p, n));
        return;
    }
    if (!opt_.number) {
        out_->put({p, n});
        return;
    }
    // One Record a piece: a line's newline, or 134 characters from its start.
    while (p < end) {
        auto nl = static_cast<const char*>(std::memchr(p, '\n', std::min<size_t>(PIECEMAX, static_cast<size_t>(end - p))));
        const char* re = nl ? nl + 1 : std::min(p + PIECEMAX, end);
        record(p, re, true);
        p = re;
    }
}

void writecount(int64_t matched, TextOut& out)
{
    out.putnum(matched);
    out.put(" matched\n");
}

} // namespace vemda::quarn
