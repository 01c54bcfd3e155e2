// SPDX-License-Identifier: MIT
// The report of a search: the Records selected written, numbered or only
// counted. Record numbers count from the start of the text searched (a
// chunk); the pipeline's writer makes them whole.
#pragma once

#include "common/pipeline.h"
#include "quarn/quarn.h"

#include <cstdint>
#include <string_view>

namespace vemda::quarn {

class Report {
public:
    explicit Report(const Options& opt) : opt_(opt) {}

    // Begins the report of a text on out, numbers and count from zero.
    void start(ChunkOut& out);
    // The next Record and its verdict.
    void record(std::string_view rec, bool selected)
    {
        ++recno_;
        emit(rec, selected);
    }
    void record(const char* p, const char* end, bool selected) { record({p, static_cast<size_t>(end - p)}, selected); }
    // Records [p, end) that all have the same verdict, each a line or a
    // piece of one, none joined to the one before (see countrecords).
    void same(const char* p, const char* end, bool selected);
    // The Records numbered and the Records selected so far.
    ChunkCount count() const { return {recno_, matched_}; }

private:
    void emit(std::string_view rec, bool selected)
    {
        if (!selected)
            return;
        if (opt_.count) {
            ++matched_;
            return;
        }
        if (opt_.number) {
            chunkout_->number(recno_);
            out_->put(": ");
        }
        out_->put(rec);
    }

    const Options& opt_;
    ChunkOut* chunkout_ = nullptr;
    TextOut* out_ = nullptr;
    int64_t recno_ = 0;
    int64_t matched_ = 0;
};

// The count line of -c.
void writecount(int64_t matched, TextOut& out);

} // namespace vemda::quarn
