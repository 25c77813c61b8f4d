// Prime bucket counts for the chained hash tables of the caches: a prime
// count spreads keys whose hashes share factors over every bucket.
#pragma once

#include <cstdint>

namespace qa {

/// Whether n is prime. The divisor bound is written as d <= n / d so that
/// it cannot overflow for n near the top of the range.
constexpr bool isPrime(uint32_t n) {
  if (n < 2)
    return false;
  for (uint32_t d = 2; d <= n / d; ++d)
    if (n % d == 0)
      return false;
  return true;
}

/// The smallest prime not below n.
constexpr uint32_t nextPrime(uint32_t n) {
  while (!isPrime(n))
    ++n;
  return n;
}

} // namespace qa
