// SPDX-License-Identifier: MIT
// Files and names in the temporary folder, removed again when the test is done with them.
#pragma once

#include <string>

// The folder for temporary files, ending in "/": $TMPDIR, else /tmp.
std::string tempdir();

// A file holding the given bytes, removed again when it goes out of scope.
class TempFile {
public:
    explicit TempFile(const std::string& bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
