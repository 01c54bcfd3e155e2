// SPDX-License-Identifier: MIT
#include "quarn/quarn.h"

int main(int argc, char* argv[]) { return vemda::mainprog(vemda::quarn::QUARN, vemda::quarn::run, argc, argv); }
