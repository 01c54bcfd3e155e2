#include "textout.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

TextOut::TextOut(int fd)
    : TextOut(Sink([fd](const char* src, size_t n) {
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
      }))
{
}

TextOut::TextOut(Sink sink) : sink_(std::move(sink)), buf_(new char[BLOCK]) {}

void TextOut::put(std::string_view s)
{
    if (s.size() > BLOCK - len_) {
        flush();
        if (s.size() >= BLOCK) {
            if (!failed_ && !sink_(s.data(), s.size()))
                failed_ = true;
            return;
        }
    }
    std::memcpy(buf_.get() + len_, s.data(), s.size());
    len_ += s.size();
}

void TextOut::putnum(int64_t n, int width)
{
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    do {
        *--p = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag != 0);
    int sign = n < 0 ? 1 : 0;
    int pad = width - sign - static_cast<int>(end - p);
    if (sign)
        put('-');
    for (; pad > 0; --pad)
        put('0');
    put(std::string_view(p, static_cast<size_t>(end - p)));
}

void TextOut::putnum(int64_t n) { putnum(n, 0); }

void TextOut::flush()
{
    if (len_ > 0 && !failed_ && !sink_(buf_.get(), len_))
        failed_ = true;
    len_ = 0;
}
