// SPDX-License-Identifier: MIT
#include "blisk.h"

int main(int argc, char* argv[]) { return mainprog(BLISK, blisk, argc, argv); }
