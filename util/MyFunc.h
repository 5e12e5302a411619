#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "util/ObjectList.h"

// Small routines shared by the learning core and the window. Text is a byte string in
// Windows-1251: every length and width counts bytes.

// Value rounded to Decimals places in plain positional notation with "." as the decimal point
// (whatever the locale), padded with spaces in front to Width characters; a longer text stays
// whole.
std::string RealToStr(uint8_t width, uint8_t decimals, double value);

// The process's current working directory, ending in exactly one separator.
std::string CurrentDirWithSlash();

// Frees the objects of List front first. An object whose destructor takes itself out of this list
// has removed its own slot; otherwise the slot is deleted here. With FreeList set, the list itself
// is freed too and the variable cleared. A cleared variable (no list) is left alone.
template <class T>
void FreeListObjects(std::unique_ptr<TObjectList<T>>& list, bool freeList) {
  if (!list) return;
  while (list->Count() > 0) {
    const int32_t count = list->Count();
    delete (*list)[0];
    if (list->Count() == count) list->Delete(0);
  }
  if (freeList) list.reset();
}

// Text cut to its first Width characters, then filled on the left up to Width (right-aligned).
std::string PadLeft(const std::string& text, uint16_t width, char fill);

// Text cut to its first Width characters, then filled one character at a time up to Width:
// after the text while its length is odd, before it while its length is even.
std::string PadCenter(const std::string& text, uint16_t width, char fill);

// 0 when Dividend is exactly 0 (whatever the Divisor), else Dividend / Divisor.
inline double SafeDivide(double dividend, double divisor) {
  return dividend == 0.0 ? 0.0 : dividend / divisor;
}

// Raises Maximum to Value when Value is greater.
inline void KeepMax(double& maximum, double value) {
  if (maximum < value) maximum = value;
}
