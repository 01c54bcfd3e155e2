// SPDX-License-Identifier: MIT
// Input text stream: what the programs read lines from.
// Bytes arrive in large blocks; each block is cleaned as it comes in, so every
// reader above sees the text as a DOS text stream delivers it: no carriage
// return ever, and nothing from the first Ctrl-Z on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace vemda {

// Thrown when the source reports a failure; the exit path turns it into
// "<program>: read error\n" and exit code 255.
struct ReadError {};

class TextIn {
public:
    // Reads up to n bytes into dst: returns the count, 0 at the end, -1 on failure.
    using Source = std::function<int64_t(char* dst, size_t n)>;

    static constexpr size_t BLOCK = 64 * 1024;

    explicit TextIn(int fd);
    explicit TextIn(Source source);
    // The bytes of a chunk that the reader has already cleaned, read in place.
    TextIn(const char* clean, size_t size);

    // Next byte (0..255), or -1 at the end of the input.
    int getc()
    {
        if (pos_ == end_ && !fill())
            return -1;
        return static_cast<unsigned char>(buf_[pos_++]);
    }

    // Pushes back the byte that the last getc returned (one byte only): that
    // byte is still in the buffer just before the read position.
    void ungetc(int) { --pos_; }

    // Copies bytes up to and including the next newline, at most max of them,
    // into dst (no NUL added). Returns the count; 0 only at the end of the input.
    size_t getpiece(char* dst, size_t max);

    // The cleaned bytes buffered and not yet consumed, filling the buffer when
    // it is empty; an empty view means the input has ended.
    struct Window {
        const char* data;
        size_t size;
    };
    Window window();
    void consume(size_t n) { pos_ += n; }

    // The source's bytes as they come, for a reader that cleans them itself:
    // the count, 0 at the end; a failure throws ReadError.
    size_t readraw(char* dst, size_t n);
    // The descriptor read from, or -1 when the source is not one.
    int fd() const { return fd_; }

private:
    bool fill();

    Source source_;
    int fd_ = -1;
    std::unique_ptr<char[]> own_;
    char* buf_ = nullptr;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool ended_ = false;  // end of input, or a Ctrl-Z seen
};

} // namespace vemda
