// SPDX-License-Identifier: MIT
#include "common/textout.h"

#include "common/numtext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vemda {

bool writeall(int fd, const char* src, size_t n)
{
    while (n > 0) {
        ssize_t put = ::write(fd, src, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        src += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

TextOut::TextOut(int fd)
    : TextOut([fd](const char* src, size_t n) { return writeall(fd, src, n); },
              // A descriptor that was never open took no output (writing would
              // have failed first), so EBADF tells of nothing lost.
              [fd] { return ::close(fd) == 0 || errno == EBADF; })
{
    lines_ = ::isatty(fd) == 1;
}

TextOut::TextOut(Sink sink, Closer closer)
    : sink_(std::move(sink)), closer_(std::move(closer)), buf_(new char[BLOCK])
{
}

void TextOut::send(const char* src, size_t n)
{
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
    char* dst = reserve(std::max(NUMTEXTMAX, static_cast<size_t>(std::max(width, 0))));
    commit(static_cast<size_t>(formatnum(dst, n, width) - dst));
}

void TextOut::putnum(int64_t n) { putnum(n, 0); }

void TextOut::flush()
{
    size_t n = len_;
    len_ = 0;
    if (n > 0 || failed_)
        send(buf_.get(), n);
}

void TextOut::close()
{
    flush();
    if (closer_) {
        Closer closer = std::move(closer_);
        closer_ = nullptr;
        if (!closer()) {
            failed_ = true;
            throw WriteError{};
        }
    }
}

} // namespace vemda
