// Locale-independent number conversion for the assembly grammars.
#include "core/arb/grammar/ArbNumbers.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace qa {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The power of ten of the first significant digit of decimal text whose
/// value lies outside the float range: positive for an overflow, negative
/// for an underflow. The explicit exponent saturates, as digits beyond any
/// float's range change nothing.
int64_t decimalMagnitude(const char* text) {
  const char* at = text;
  int64_t integerDigits = 0;
  int64_t leadingFractionZeros = 0;
  bool significant = false;
  for (; isDigit(*at); ++at) {
    if (*at != '0')
      significant = true;
    if (significant)
      ++integerDigits;
  }
  if (*at == '.') {
    for (++at; isDigit(*at); ++at) {
      if (significant || integerDigits > 0)
        continue;
      if (*at != '0')
        significant = true;
      else
        ++leadingFractionZeros;
    }
  }
  int64_t exponent = 0;
  if (*at == 'e' || *at == 'E') {
    ++at;
    bool negative = *at == '-';
    if (*at == '-' || *at == '+')
      ++at;
    for (; isDigit(*at); ++at)
      if (exponent < 100000)
        exponent = exponent * 10 + (*at - '0');
    if (negative)
      exponent = -exponent;
  }
  int64_t first = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
  return first + exponent;
}

} // namespace

int32_t arbIntegerValue(const char* text) {
  int32_t value = 0;
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, value, 10);
  (void)at;
  if (error == std::errc::result_out_of_range)
    return std::numeric_limits<int32_t>::max();
  return error == std::errc() ? value : 0;
}

float arbFloatValue(const char* text) {
  float value = 0.0f;
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, value, std::chars_format::general);
  (void)at;
  if (error == std::errc::result_out_of_range)
    return decimalMagnitude(text) > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  return error == std::errc() ? value : 0.0f;
}

} // namespace qa
