#pragma once

#include <compare>
#include <cstdint>
#include <vector>

// Whole numbers from 0 up of any size, for products of counts that must stay exact: two products
// compare as the numbers they are, however many factors they have.
class TNatural {
 public:
  explicit TNatural(uint64_t value = 0);

  TNatural& operator*=(uint64_t factor);
  std::strong_ordering operator<=>(const TNatural& other) const;
  bool operator==(const TNatural& other) const = default;

  friend double NearestQuotient(const TNatural& numerator, const TNatural& denominator);

 private:
  int64_t BitLength() const;
  TNatural& ShiftLeft(int64_t bits);
  TNatural& ShiftRightByOne();
  // Subtracts Other, which is at most this number.
  TNatural& operator-=(const TNatural& other);
  void Trim();

  std::vector<uint32_t> FLimbs;  // the digits of base 2^32, the lowest first, no top zero
};

// The double nearest to Numerator / Denominator (of two nearest, the one with an even last bit),
// as the division of two doubles rounds; Denominator is not 0. So for every quotient in the range
// of normal doubles (from 2^-1022 up), where any quotient of counts lies.
double NearestQuotient(const TNatural& numerator, const TNatural& denominator);
