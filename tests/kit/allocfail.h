// SPDX-License-Identifier: MIT
// Allocation failures on demand. The test binary links failingnew.cpp: an
// operator new that counts and, once armed, fails from a chosen allocation
// on, every one after it too, as when memory is gone. Until armed it fails
// nothing.
#pragma once

#include "tests/kit/inproc.h"

#include <string>
#include <vector>

constexpr long NEVER = -1;

// n more allocations succeed, then every one fails; NEVER: none fails.
void failallocationsafter(long n);
// The count of allocations made so far.
long allocationsmade();

// Each program run in process with allocations failing from the first one it
// makes, then the second, and so on through all that a normal run makes; each
// such run must end with exit code 255 and one of messages, having written a
// beginning of the normal output (and of the normal error output before the
// message). The normal run must end with code 0.
void sweepallocations(const vemda::Program& prog, Body body, const std::vector<std::string>& args,
                      const std::string& input, const std::vector<std::string>& messages);
