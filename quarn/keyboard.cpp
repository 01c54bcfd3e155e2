// SPDX-License-Identifier: MIT
#include "quarn/keyboard.h"

#include "common/platform.h"

namespace vemda::quarn {

void waitmore(TextOut& out)
{
    out.flush();
    out.put("--MORE--\n");
    out.flush();
    waitkey();
}

} // namespace vemda::quarn
