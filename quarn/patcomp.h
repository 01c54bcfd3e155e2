// SPDX-License-Identifier: MIT
// The pattern compiler: turns a pattern text into byte code in a fixed slot of
// PATBYTES bytes. Elements are one-byte codes, ended by a 0x00 byte:
//   'c' x       literal x            '?'   any character but newline
//   '^'         begin anchor         '$'   end anchor (before a newline)
//   '[' n m...  class of n members   '!' n m...  negated class
//   '*'         closure over the element that follows it
// A pattern is legal only when its compiled form fits the slot.
#pragma once

#include <cstdint>

namespace vemda::quarn {

constexpr int PATBYTES = 135;

// One compiled pattern. Indexes past the slot are refused on store and read
// as 0, so a pattern that outgrows the slot only ever fails.
using PatSlot = uint8_t[PATBYTES];

// 1 when the whole text compiled into pat, 0 when the pattern is illegal.
int patcomp(const char* text, PatSlot pat);

// Compiles text from start up to the first delim or NUL; returns the index of
// the character that ended it, or -1 on failure.
int patbuild(const char* text, int start, char delim, PatSlot pat);

// text[i] is '['; appends one class element. On return i is at the closing ']'
// (or the NUL); 1 when a ']' closed the class.
int getclass(const char* text, int& i, PatSlot pat, int& j);

// Appends class members from text[i] on until delim or NUL.
void fillclass(char delim, const char* text, int& i, PatSlot pat, int& j, int limit);

// The character text[i] stands for; i moves onto the escaped character.
char escchar(const char* text, int& i);

// Inserts a closure code in front of the element that begins at lastj.
void putstar(PatSlot pat, int& j, int lastj);

// Stores c at pat[j] and steps j when j is below limit; 1 when stored.
int patadd(char c, PatSlot pat, int& j, int limit);

} // namespace vemda::quarn
