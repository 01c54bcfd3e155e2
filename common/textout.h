// SPDX-License-Identifier: MIT
// Output text stream: buffered in large blocks, written with one call per block.
// The first failed write throws WriteError, so that a program stops working
// for an output that is gone. A newline goes out as the platform's text
// streams write it: a line feed alone, or CR LF where DOS's heirs keep that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace vemda {

// Thrown when the output cannot be written; the exit path turns it into
// "<program>: write error\n" and exit code 255.
struct WriteError {};

// Writes all n bytes of src to fd as text, each newline as the platform
// writes it, through interrupted and short writes; returns false when they
// could not be written.
bool writeall(int fd, const char* src, size_t n);

// The same with each newline written as CR LF, block by block: never a
// write for each line, nor any allocation.
bool writecrlf(int fd, const char* src, size_t n);

class TextOut {
public:
    // Writes all n bytes of src; returns false when they could not be written.
    using Sink = std::function<bool(const char* src, size_t n)>;
    // Ends the stream once everything is written; returns false when that
    // shows that some of it did not arrive.
    using Closer = std::function<bool()>;

    static constexpr size_t BLOCK = 64 * 1024;

    // Writes to fd; close() closes it.
    explicit TextOut(int fd);
    explicit TextOut(Sink sink, Closer closer = {});
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void put(char c)
    {
        if (len_ == BLOCK)
            flush();
        buf_[len_++] = c;
        if (lines_ && c == '\n')
            flush();
    }
    void put(std::string_view s);
    void putnum(int64_t n);
    // "%0*d": at least width characters (width <= BLOCK), zero-padded after a
    // minus sign.
    void putnum(int64_t n, int width);

    // Room for up to n bytes (n <= BLOCK) at the end of the buffer; commit says
    // how many were used.
    char* reserve(size_t n)
    {
        if (BLOCK - len_ < n)
            flush();
        return buf_.get() + len_;
    }
    void commit(size_t n)
    {
        len_ += n;
        if (lines_)
            flushlines(len_ - n);
    }

    // Writes what is buffered; throws WriteError when that fails, or when a
    // write has failed before.
    void flush();
    // Flushes and ends the stream; a failure either way throws WriteError.
    void close();
    // Bytes put and not yet handed to the sink.
    size_t pending() const { return len_; }
    // Forgets the bytes put and not yet handed to the sink.
    void drop() { len_ = 0; }

private:
    void send(const char* src, size_t n);
    // To a terminal each line goes out as soon as it is whole: flushes when
    // the buffer from from on holds a newline.
    void flushlines(size_t from);

    Sink sink_;
    Closer closer_;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
    bool failed_ = false;
    bool lines_ = false;  // the output is a terminal
};

} // namespace vemda
