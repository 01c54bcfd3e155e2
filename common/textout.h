// Output text stream: buffered in large blocks, written with one call per block.
// A failed write is remembered, later output is dropped, and the exit path
// reports it; a newline goes out as a single line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class TextOut {
public:
    // Writes all n bytes of src; returns false when they could not be written.
    using Sink = std::function<bool(const char* src, size_t n)>;

    static constexpr size_t BLOCK = 64 * 1024;

    explicit TextOut(int fd);
    explicit TextOut(Sink sink);
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void put(char c)
    {
        if (len_ == BLOCK)
            flush();
        buf_[len_++] = c;
    }
    void put(std::string_view s);
    void putnum(int64_t n);
    // "%0*d": at least width characters, zero-padded after a minus sign.
    void putnum(int64_t n, int width);

    // Room for up to n bytes (n <= BLOCK) at the end of the buffer; commit says
    // how many were used.
    char* reserve(size_t n)
    {
        if (BLOCK - len_ < n)
            flush();
        return buf_.get() + len_;
    }
    void commit(size_t n) { len_ += n; }

    void flush();
    bool failed() const { return failed_; }
    // Bytes put and not yet handed to the sink.
    size_t pending() const { return len_; }

private:
    Sink sink_;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
    bool failed_ = false;
};
