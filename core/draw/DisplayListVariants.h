// The variant forms of the attribute, index, coordinate and position
// commands in display lists: each converts its components once and records
// its canonical command (the float command with the same number of
// components, or the unsigned and double ones of the integer and double
// attribute families), so no list holds a node of a variant.
//
// Included only by the file that builds the dispatch tables.
#pragma once

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/dispatch/detail/EntryPointTemplates.h"
#include "core/draw/DisplayListForms.h"
#include "core/draw/DisplayListNodes.h"

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qa {

/// A signed component of its type's width times the double nearest
/// 1/(2^(bits-1) - 1); a product below -1.0 gives -1.0.
template <typename T> constexpr float computeNormalizedSigned(T value) {
  constexpr double kScale = 1.0 / double((uint64_t(1) << (8 * sizeof(T) - 1)) - 1);
  const double product = double(value) * kScale;
  return product < -1.0 ? -1.0f : float(product);
}

/// An unsigned component times the double nearest 1/(2^bits - 1). Display
/// lists always use the full scale, also for 32-bit components.
template <typename T> constexpr float computeNormalizedUnsigned(T value) {
  constexpr double kScale = 1.0 / double((uint64_t(1) << (8 * sizeof(T))) - 1);
  return float(double(value) * kScale);
}

namespace list_detail {

/// The 256 results of an 8-bit component, worked out by the same rule when
/// the driver is built, so a byte costs one load instead of two
/// conversions and a product. Indexed by the component's bit pattern.
template <typename T> struct NormalizedBytes {
  static constexpr std::array<float, 256> compute() {
    std::array<float, 256> values{};
    for (uint32_t bits = 0; bits < 256; ++bits) {
      const T value = T(uint8_t(bits));
      values[bits] = std::is_signed_v<T> ? computeNormalizedSigned(value) : computeNormalizedUnsigned(value);
    }
    return values;
  }
  static constexpr std::array<float, 256> values = compute();
};

} // namespace list_detail

/// A normalised signed component; 8-bit ones from their table.
template <typename T> inline float normalizeSigned(T value) {
  if constexpr (sizeof(T) == 1)
    return list_detail::NormalizedBytes<T>::values[uint8_t(value)];
  else
    return computeNormalizedSigned(value);
}

/// A normalised unsigned component; 8-bit ones from their table.
template <typename T> inline float normalizeUnsigned(T value) {
  if constexpr (sizeof(T) == 1)
    return list_detail::NormalizedBytes<T>::values[value];
  else
    return computeNormalizedUnsigned(value);
}

/// An integer rounded to the nearest float without scaling.
template <typename T> inline float convertIntegerToFloat(T value) { return float(value); }

/// The four fields of a 2-10-10-10 word (x in bits 0-9 … w in 30-31):
/// signed for GL_INT_2_10_10_10_REV, else unsigned. Normalised, a signed
/// field s gives (2s + 1) / 1023 ((2s + 1) / 3 for w) and an unsigned one
/// u / 1023 (u / 3), in single precision; otherwise each field is the exact
/// float of its integer.
inline void unpack2101010Rev(GLenum type, uint32_t word, bool normalize, float out[4]) {
  constexpr GLenum kSignedPacked = 0x8D9F;
  for (int i = 0; i < 4; ++i) {
    const uint32_t bits = i < 3 ? 10 : 2;
    const uint32_t field = word >> (10 * i) & ((1u << bits) - 1);
    const float divisor = i < 3 ? 1023.0f : 3.0f;
    if (type == kSignedPacked) {
      const int32_t s = int32_t(field << (32 - bits)) >> (32 - bits);
      out[i] = normalize ? (float(s) * 2.0f + 1.0f) / divisor : float(s);
    } else {
      out[i] = normalize ? float(field) / divisor : float(field);
    }
  }
}

namespace list_detail {

/// One component of a variant for a parameter of type To of the canonical
/// command.
template <ListConversion Rule, typename To, typename From> inline To convertComponent(From value) {
  if constexpr (!std::is_floating_point_v<To> || std::is_same_v<To, double>) {
    return To(value);
  } else if constexpr (std::is_same_v<From, double>) {
    return narrowDoubleToFloat(value);
  } else if constexpr (std::is_floating_point_v<From>) {
    return value;
  } else if constexpr (Rule == ListConversion::Normalized && std::is_signed_v<From>) {
    return normalizeSigned(value);
  } else if constexpr (Rule == ListConversion::Normalized) {
    return normalizeUnsigned(value);
  } else {
    return convertIntegerToFloat(value);
  }
}

template <Slot Canonical> constexpr auto kCanonicalMember = dispatch_detail::SlotTraits<Canonical>::member;

template <uint64_t Form, typename Variant, typename Canonical> struct VariantEntry;

template <uint64_t Form, typename... A, typename... C>
struct VariantEntry<Form, void(APIENTRY*)(A...), void(APIENTRY*)(C...)> {
  static constexpr ListConversion rule = listFormConversion(Form);
  static constexpr Slot canonical = listFormCanonicalSlot(Form);

  /// Records the canonical command with the converted components.
  static void APIENTRY save(A... args) {
    GlContext* ctx = getCurrentGlContext();
    convertAndCall(args..., [ctx](C... values) { (ctx->saveTable->*kCanonicalMember<canonical>)(values...); });
  }

  /// Executes the canonical command's ordinary implementation with the
  /// converted components, then records exactly those.
  static void APIENTRY compileExecute(A... args) {
    GlContext* ctx = getCurrentGlContext();
    convertAndCall(args..., [ctx](C... values) {
      (execDispatch.*kCanonicalMember<canonical>)(values...);
      (ctx->saveTable->*kCanonicalMember<canonical>)(values...);
    });
  }

private:
  static constexpr size_t lead = listFormLeadingArguments(Form);
  static constexpr bool fromArray = sizeof...(A) == lead + 1 && sizeof...(C) > lead + 1;

  static constexpr bool packed = rule == ListConversion::Packed || rule == ListConversion::PackedUnscaled ||
                                 rule == ListConversion::PackedAttribute;

  template <typename Call> static void convertAndCall(A... args, const Call& call) {
    if constexpr (packed) {
      const std::tuple<A...> given{args...};
      float fields[4];
      unpackFields(given, fields);
      callWithFields(given, fields, call, std::index_sequence_for<C...>{});
    } else {
      static_assert(fromArray || sizeof...(A) == sizeof...(C) ||
                        (sizeof...(A) == 1 && sizeof...(C) == 1 && (std::is_pointer_v<A> && ...)),
                    "a variant gives each canonical parameter a value");
      const std::tuple<A...> given{args...};
      convertEach(given, call, std::index_sequence_for<C...>{});
    }
  }

  /// Canonical parameter J: a leading argument unchanged, else component
  /// J - lead of the arguments or of the array.
  template <size_t J> static auto parameter(const std::tuple<A...>& given) {
    using To = std::tuple_element_t<J, std::tuple<C...>>;
    using Last = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
    if constexpr (J < lead)
      return To(std::get<J>(given));
    else if constexpr (std::is_pointer_v<Last>)
      return convertComponent<rule, To>(std::get<sizeof...(A) - 1>(given)[J - lead]);
    else
      return convertComponent<rule, To>(std::get<J>(given));
  }

  template <typename Call, size_t... J>
  static void convertEach(const std::tuple<A...>& given, const Call& call, std::index_sequence<J...>) {
    call(parameter<J>(given)...);
  }

  /// The type, the flag of the attribute forms and the word (or a pointer
  /// to it) follow the leading arguments.
  static void unpackFields(const std::tuple<A...>& given, float fields[4]) {
    constexpr size_t kWord = sizeof...(A) - 1;
    const auto word = std::get<kWord>(given);
    uint32_t bits;
    if constexpr (std::is_pointer_v<std::remove_const_t<decltype(word)>>)
      bits = *word;
    else
      bits = word;
    bool normalize = rule == ListConversion::Packed;
    if constexpr (rule == ListConversion::PackedAttribute)
      normalize = std::get<lead + 1>(given) != 0;
    unpack2101010Rev(GLenum(std::get<lead>(given)), bits, normalize, fields);
  }

  template <typename Call, size_t... J>
  static void callWithFields(const std::tuple<A...>& given, const float fields[4], const Call& call,
                             std::index_sequence<J...>) {
    call(packedParameter<J>(given, fields)...);
  }

  template <size_t J> static auto packedParameter(const std::tuple<A...>& given, const float fields[4]) {
    using To = std::tuple_element_t<J, std::tuple<C...>>;
    if constexpr (J < lead)
      return To(std::get<J>(given));
    else
      return To(fields[J - lead]);
  }
};

} // namespace list_detail

/// The save entry of a variant that converts, by the canonical command's
/// prototype.
template <Slot Owner, uint64_t Form> constexpr auto listVariantSaveEntry() {
  return &list_detail::VariantEntry<Form, typename dispatch_detail::SlotTraits<Owner>::Fn,
                                    typename dispatch_detail::SlotTraits<listFormCanonicalSlot(Form)>::Fn>::save;
}

template <Slot Owner, uint64_t Form> constexpr auto listVariantCompileExecuteEntry() {
  return &list_detail::VariantEntry<Form, typename dispatch_detail::SlotTraits<Owner>::Fn,
                                    typename dispatch_detail::SlotTraits<listFormCanonicalSlot(Form)>::Fn>::
      compileExecute;
}

} // namespace qa
