// SPDX-License-Identifier: MIT
#include "common/textout.h"

#include "common/numtext.h"
#include "common/platform.h"

#include <algorithm>
#include <cstring>

namespace vemda {

// Buffers text in one block and passes it to a sink, which for a descriptor writes newlines in the
// platform's form. Text goes out when the block fills, on a flush or close, and on a terminal once
// a newline is put. A failed write is remembered, and every later send throws too.
bool writeall(int fd, const char* src, size_t n)
{
    if constexpr (CRLF_NEWLINES)
        return writecrlf(fd, src, n);
    return writeraw(fd, src, n);
}

bool writecrlf(int fd, const char* src, size_t n)
{
    // The text is copied run by run into a block of its own, a CR before
    // each newline; a run longer than the block goes out from where it is.
    char block[16 * 1024];
    size_t len = 0;
    const char* end = src + n;
    while (src < end) {
        const char* nl = static_cast<const char*>(std::memchr(src, '\n', static_cast<size_t>(end - src)));
        size_t run = static_cast<size_t>((nl != nullptr ? nl : end) - src);
        // The CR LF pair counts with its run, so it always fits: with 16380 bytes held, a run of 3
        // needs 5, exceeds 16384 and empties the block first.
        size_t need = run + (nl != nullptr ? 2 : 0);
        if (len + need > sizeof block) {
            if (!writeraw(fd, block, len))
                return false;
            len = 0;
            if (need > sizeof block) {
                if (!writeraw(fd, src, run))
                    return false;
                src += run;
                // The long run is out, but its newline is not: the empty run lets the code below
                // still add CR LF.
                run = 0;
            }
        }
        std::memcpy(block + len, src, run);
        len += run;
        src += run;
        if (nl != nullptr) {
            block[len++] = '\r';
            block[len++] = '\n';
            ++src;
        }
    }
    return writeraw(fd, block, len);
}

TextOut::TextOut(int fd)
    : TextOut([fd](const char* src, size_t n) { return writeall(fd, src, n); }, [fd] { return closefd(fd); })
{
    lines_ = interactive(fd);
}

TextOut::TextOut(Sink sink, Closer closer)
    : sink_(std::move(sink)), closer_(std::move(closer)), buf_(new char[BLOCK])
{
}

void TextOut::send(const char* src, size_t n)
{
    // After one failure the sink is not called again.
    if (failed_ || !sink_(src, n)) {
        failed_ = true;
        throw WriteError{};
    }
}

void TextOut::put(std::string_view s)
{
    if (s.size() > BLOCK - len_) {
        flush();
        if (s.size() >= BLOCK) {
            // In blocks: a pipe holds no more, and its reader takes each as it comes.
            for (size_t at = 0; at < s.size(); at += BLOCK)
                send(s.data() + at, std::min(BLOCK, s.size() - at));
            return;
        }
    }
    std::memcpy(buf_.get() + len_, s.data(), s.size());
    len_ += s.size();
    // Only the new bytes need a look, since an earlier newline would already have caused a flush.
    if (lines_)
        flushlines(len_ - s.size());
}

void TextOut::flushlines(size_t from)
{
    if (std::memchr(buf_.get() + from, '\n', len_ - from) != nullptr)
        flush();
}

void TextOut::putnum(int64_t n, int width)
{
    // A negative width counts as 0; cast directly to size_t it would become a huge request.
    char* dst = reserve(std::max(NUMTEXTMAX, static_cast<size_t>(std::max(width, 0))));
    commit(static_cast<size_t>(formatnum(dst, n, width) - dst));
}

void TextOut::putnum(int64_t n) { putnum(n, 0); }

void TextOut::flush()
{
    size_t n = len_;
    // Emptied before the send, so a throw leaves no bytes to be written twice.
    len_ = 0;
    if (n > 0 || failed_)
        send(buf_.get(), n);
}

void TextOut::close()
{
    flush();
    if (closer_) {
        // Moved out before the call, so a second close cannot run it again, even after a failure.
        Closer closer = std::move(closer_);
        closer_ = nullptr;
        if (!closer()) {
            failed_ = true;
            throw WriteError{};
        }
    }
}

} // namespace vemda
