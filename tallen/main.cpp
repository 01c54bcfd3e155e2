// SPDX-License-Identifier: MIT
#include "tallen/tallen.h"

// Hands the command line to the shared driver with tallen's entry.
int main(int argc, char* argv[]) { return vemda::mainprog(vemda::tallen::TALLEN, vemda::tallen::run, argc, argv); }
