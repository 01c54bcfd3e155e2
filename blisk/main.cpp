// SPDX-License-Identifier: MIT
#include "blisk/blisk.h"

int main(int argc, char* argv[]) { return vemda::mainprog(vemda::blisk::BLISK, vemda::blisk::run, argc, argv); }
