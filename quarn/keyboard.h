// SPDX-License-Identifier: MIT
// The pause of the help screen: one keystroke from the terminal or the console
// itself, never from standard input, so it works the same with redirected input.
#pragma once

#include "common/textout.h"

namespace vemda::quarn {

// Flushes out, writes "--MORE--" and a newline, flushes again, then waits for
// one key on the controlling terminal, or on Windows the console. Without one
// it does not wait.
void waitmore(TextOut& out);

} // namespace vemda::quarn
