// SPDX-License-Identifier: MIT
// Drawn input: one generator for every test that draws, and the hostile
// inputs built from it or by rule.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// A generator whose sequence is fixed by its seed on every machine and
// compiler (the engine is exactly specified; no distribution is used).
class Gen {
public:
    explicit Gen(uint64_t seed) : engine_(seed) {}
    uint64_t next() { return engine_(); }
    size_t below(size_t n) { return static_cast<size_t>(engine_() % n); }
    bool chance(size_t inverse) { return below(inverse) == 0; }

private:
    std::mt19937_64 engine_;
};

// n bytes of every value, from seed.
std::string randombytes(size_t n, uint64_t seed);
// The same bytes with every Ctrl-Z made a "z", so that the input goes through whole.
std::string withoutctrlz(std::string bytes);

// n characters with no newline, carriage return, Ctrl-Z or NUL, changing from
// one position to the next so that a lost or misplaced byte shows.
std::string plaintext(size_t n);

// count copies of arg, as one argument list.
std::vector<std::string> manyargs(size_t count, const std::string& arg);
