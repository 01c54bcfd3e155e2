// SPDX-License-Identifier: MIT
#include "tallen.h"

int main(int argc, char* argv[]) { return mainprog(TALLEN, tallen, argc, argv); }
