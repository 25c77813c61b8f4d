// The output side of the single-value state queries: the caller's array
// with the type it wants, and the typed writers that convert each stored
// kind of value into that type. Every conversion of a query answer lives
// in StateValueSink.cpp, so the rules cannot drift apart between queries.
//
// The rules:
//  1. float to integer: add +0.5 (-0.5 below zero) in single precision and
//     truncate; values beyond the integer range saturate, NaN gives 0;
//  2. normalised to integer: [-1, 1] maps to [-2147483647, 2147483647],
//     rounded to nearest even; anything else clamps (NaN to the top); the
//     64-bit form is the 32-bit answer sign-extended;
//  3. to fixed 16.16: clamped to 0x7FFFFFFF and 0x80000001, else scaled
//     by 65536 and truncated (NaN gives 0);
//  4. to boolean: 1 for any non-zero value, NaN included.
#pragma once

#include <cstdint>

namespace qa {

/// What one output element is; any other value is written as a double.
enum StateValueType : int32_t {
  StateValueInt = 0,
  StateValueFloat = 1,
  StateValueInt64 = 2,
  StateValueBoolean = 3,
  StateValueFixed = 4,
  StateValueDouble = 5,
};

/// The caller's array and the type of its elements; owns nothing.
struct StateValueSink {
  void* output;
  int32_t type;
};

/// The writers: each converts the stored value(s) at \p value and writes
/// them at output elements index, index + 1, ... of the sink's type. They
/// never fail.
void putInt(const StateValueSink& sink, const int32_t* value, int32_t index);
/// Object names, enums and counts: reach the fixed form unscaled and the
/// 64-bit form zero-extended.
void putUnsigned(const StateValueSink& sink, const uint32_t* value, int32_t index);
/// Stencil words: as putUnsigned, but sign-extended to 64 bits, so an
/// all-ones mask reads -1 there.
void putStencilValue(const StateValueSink& sink, const uint32_t* value, int32_t index);
void putInt64(const StateValueSink& sink, const int64_t* value, int32_t index);
void putUnsigned64(const StateValueSink& sink, const uint64_t* value, int32_t index);
void putUnsignedByte(const StateValueSink& sink, const uint8_t* value, int32_t index);
/// A byte holding 0 or 1, copied as stored to boolean output.
void putBoolean(const StateValueSink& sink, const uint8_t* value, int32_t index);
void putFloat(const StateValueSink& sink, const float* value, int32_t index);
/// A double of the normalised range (depth range, depth clear value).
void putNormalizedDouble(const StateValueSink& sink, const double* value, int32_t index);
/// A double of no fixed range (an indexed depth range): the integer forms
/// add +0.5 (-0.5 below zero) in double precision and truncate, saturating.
void putDouble(const StateValueSink& sink, const double* value, int32_t index);
/// Three or four floats of a normalised vector or a colour.
void putNormalizedVec3(const StateValueSink& sink, const float* value, int32_t index);
void putNormalizedVec4(const StateValueSink& sink, const float* value, int32_t index);
/// A 4x4 matrix, 16 elements in stored order, or transposed (output
/// element 4r + c is stored element 4c + r).
void putMatrix(const StateValueSink& sink, const float* matrix, int32_t index);
void putMatrixTransposed(const StateValueSink& sink, const float* matrix, int32_t index);
/// The raw bits of the 16 floats, transposed, into elements 0 to 15; for
/// integer sinks only (the caller refuses the others).
void putMatrixBitsTransposed(const StateValueSink& sink, const float* matrix);

/// Rule 1 over the 16 stored floats, in stored or transposed order.
void roundMatrixToInt(int32_t* out, const float* matrix);
void roundMatrixToIntTransposed(int32_t* out, const float* matrix);
void roundMatrixToInt64(int64_t* out, const float* matrix);
void roundMatrixToInt64Transposed(int64_t* out, const float* matrix);

/// Values whose stored kind has no writer of its own.
/// An unsigned 16-bit value (line stipple pattern): fixed gives 0x7FFFFFFF
/// from 0x8000 up.
void putUnsignedShort(const StateValueSink& sink, uint16_t value, int32_t index);
/// A signed 16-bit value (line stipple repeat): fixed gives 0x80000001 for
/// -32768.
void putSignedShort(const StateValueSink& sink, int16_t value, int32_t index);
/// One normalised float (the alpha-test reference), as one component of
/// putNormalizedVec4.
void putNormalizedFloat(const StateValueSink& sink, float value, int32_t index);
/// One entry of an unsigned list (program binary formats): bits to int
/// and fixed, the unsigned value to float, int64 and double.
void putUnsignedListEntry(const StateValueSink& sink, uint32_t value, int32_t index);

/// The rules themselves, for the few answers computed elsewhere.
int32_t roundFloatToInt(float value);
int64_t roundFloatToInt64(float value);
int32_t normalizedToInt(double value);
int32_t toFixed(double value);
int32_t intToFixed(int32_t value);

} // namespace qa
