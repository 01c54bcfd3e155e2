// SPDX-License-Identifier: MIT
#include "quarn.h"

int main(int argc, char* argv[]) { return mainprog(QUARN, quarn, argc, argv); }
