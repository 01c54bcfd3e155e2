// SPDX-License-Identifier: MIT
#include "arvel/arvel.h"

int main(int argc, char* argv[]) { return vemda::mainprog(vemda::arvel::ARVEL, vemda::arvel::run, argc, argv); }
