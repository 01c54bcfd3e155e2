// SPDX-License-Identifier: MIT
#include "tests/kit/tempfile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

// Creates files of given bytes in the folder TMPDIR names, or in /tmp when it is unset or empty.
std::string tempdir()
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    return path.ends_with('/') ? path : path + "/";
}

TempFile::TempFile(const std::string& bytes)
{
    std::string pattern = tempdir() + "vemda_XXXXXX";
    // mkstemp writes the name it chose over the X's, so pattern then holds the real path.
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    ::close(fd);
    path_ = pattern;
    std::ofstream(path_, std::ios::binary) << bytes;
}

TempFile::~TempFile() { std::remove(path_.c_str()); }
