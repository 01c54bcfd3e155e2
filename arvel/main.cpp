// SPDX-License-Identifier: MIT
#include "arvel.h"

int main(int argc, char* argv[]) { return mainprog(ARVEL, arvel, argc, argv); }
