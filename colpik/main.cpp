// SPDX-License-Identifier: MIT
#include "colpik/colpik.h"

int main(int argc, char* argv[]) { return vemda::mainprog(vemda::colpik::COLPIK, vemda::colpik::run, argc, argv); }
