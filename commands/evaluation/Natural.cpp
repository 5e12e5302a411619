/*
 * Exact arithmetic on numbers kept as 32-bit limbs, each step done in 64 bits so that no carry or
 * borrow is lost. Comparison and BitLength take the length of the limb vector for the size of the
 * number, so the operations end with Trim, which drops zero limbs from the top; zero is the empty
 * vector. The shifts and the subtraction serve NearestQuotient, which divides bit by bit and
 * rounds once, at the end.
 */
#include "commands/evaluation/Natural.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr int kLimbBits = 32;

// Limbs times Factor, limbs of the same base.
std::vector<uint32_t> Times(const std::vector<uint32_t>& limbs, uint32_t factor) {
  std::vector<uint32_t> product;
  product.reserve(limbs.size() + 1);
  uint64_t carry = 0;
  for (const uint32_t limb : limbs) {
    // At most (2^32 - 1)^2 + (2^32 - 1), which is below 2^64, so the sum cannot overflow.
    const uint64_t value = static_cast<uint64_t>(limb) * factor + carry;
    product.push_back(static_cast<uint32_t>(value));
    carry = value >> kLimbBits;
  }
  if (carry != 0) product.push_back(static_cast<uint32_t>(carry));
  return product;
}

}  // namespace

TNatural::TNatural(uint64_t value) {
  FLimbs = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> kLimbBits)};
  Trim();
}

TNatural& TNatural::operator*=(uint64_t factor) {
  // low + high * 2^32, the two halves of Factor taken one at a time.
  const std::vector<uint32_t> low = Times(FLimbs, static_cast<uint32_t>(factor));
  const std::vector<uint32_t> high = Times(FLimbs, static_cast<uint32_t>(factor >> kLimbBits));
  // The high half's product starts at limb 1, so it reaches one limb further than its own length.
  FLimbs.assign(std::max(low.size(), high.size() + 1), 0);
  uint64_t carry = 0;
  for (size_t i = 0; i < FLimbs.size(); ++i) {
    uint64_t sum = carry;
    if (i < low.size()) sum += low[i];
    if (i >= 1 && i - 1 < high.size()) sum += high[i - 1];
    FLimbs[i] = static_cast<uint32_t>(sum);
    carry = sum >> kLimbBits;
  }
  if (carry != 0) FLimbs.push_back(static_cast<uint32_t>(carry));
  Trim();
  return *this;
}

// With no zero limbs on top the longer number is the greater; at equal lengths the highest limb
// that differs decides.
std::strong_ordering TNatural::operator<=>(const TNatural& other) const {
  if (FLimbs.size() != other.FLimbs.size()) return FLimbs.size() <=> other.FLimbs.size();
  for (size_t i = FLimbs.size(); i-- > 0;)
    if (FLimbs[i] != other.FLimbs[i]) return FLimbs[i] <=> other.FLimbs[i];
  return std::strong_ordering::equal;
}

int64_t TNatural::BitLength() const {
  if (FLimbs.empty()) return 0;
  return static_cast<int64_t>(FLimbs.size() - 1) * kLimbBits + std::bit_width(FLimbs.back());
}

TNatural& TNatural::ShiftLeft(int64_t bits) {
  if (FLimbs.empty() || bits == 0) return *this;
  const auto limbShift = static_cast<size_t>(bits / kLimbBits);
  const int bitShift = static_cast<int>(bits % kLimbBits);
  // One limb more than the whole-limb shift needs takes the bits pushed out of the top limb; 3
  // shifted by 33 becomes the limbs 0, 6, 0 and is trimmed to 0, 6.
  std::vector<uint32_t> shifted(FLimbs.size() + limbShift + 1, 0);
  for (size_t i = 0; i < FLimbs.size(); ++i) {
    const uint64_t moved = static_cast<uint64_t>(FLimbs[i]) << bitShift;
    shifted[i + limbShift] |= static_cast<uint32_t>(moved);
    shifted[i + limbShift + 1] |= static_cast<uint32_t>(moved >> kLimbBits);
  }
  FLimbs = std::move(shifted);
  Trim();
  return *this;
}

TNatural& TNatural::ShiftRightByOne() {
  // Going upwards, the limb above is still unshifted when its lowest bit is taken.
  for (size_t i = 0; i < FLimbs.size(); ++i) {
    FLimbs[i] >>= 1;
    if (i + 1 < FLimbs.size()) FLimbs[i] |= FLimbs[i + 1] << (kLimbBits - 1);
  }
  Trim();
  return *this;
}

TNatural& TNatural::operator-=(const TNatural& other) {
  int64_t borrow = 0;
  for (size_t i = 0; i < FLimbs.size(); ++i) {
    int64_t difference = static_cast<int64_t>(FLimbs[i]) - borrow;
    if (i < other.FLimbs.size()) difference -= other.FLimbs[i];
    borrow = difference < 0 ? 1 : 0;
    // A negative difference takes 2^32 from the next limb: 0 - 1 stores 4294967295 and borrows 1.
    FLimbs[i] = static_cast<uint32_t>(difference + (borrow << kLimbBits));
  }
  Trim();
  return *this;
}

void TNatural::Trim() {
  while (!FLimbs.empty() && FLimbs.back() == 0) FLimbs.pop_back();
}

double NearestQuotient(const TNatural& numerator, const TNatural& denominator) {
  if (numerator.FLimbs.empty()) return 0.0;
  // Scaled by 2^Shift, the quotient has 55 or 56 bits: the double's 53, the bit that rounds them
  // and at least one below it, which keeps whether anything was left over.
  const int64_t shift = 55 + denominator.BitLength() - numerator.BitLength();
  TNatural remainder = numerator;
  TNatural divisor = denominator;
  if (shift > 0)
    remainder.ShiftLeft(shift);
  else
    divisor.ShiftLeft(-shift);
  constexpr int kTopBit = 55;
  // The scaled quotient is below 2^56, so the trial divisors from 2^55 times down to once the
  // divisor find all its bits.
  divisor.ShiftLeft(kTopBit);
  uint64_t quotient = 0;
  for (int bit = kTopBit; bit >= 0; --bit) {
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= uint64_t{1} << bit;
    }
    divisor.ShiftRightByOne();
  }
  // Without this bit a quotient just above the middle of two doubles would pass for a tie.
  if (!remainder.FLimbs.empty()) quotient |= 1;
  // The conversion rounds to the nearest, ties to even; the scaling back is exact.
  return std::ldexp(static_cast<double>(quotient), static_cast<int>(-shift));
}
