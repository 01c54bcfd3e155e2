// SPDX-License-Identifier: MIT
#include "colpik.h"

int main(int argc, char* argv[]) { return mainprog(COLPIK, colpik, argc, argv); }
