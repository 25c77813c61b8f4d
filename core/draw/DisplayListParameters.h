// The parameter-sized commands in display lists: the vector forms of the
// fog, light, material, texture environment, coordinate generation,
// texture, sampler and point parameter setters and the clear-buffer
// vectors, whose array length follows from the parameter name (or the
// buffer). The node holds the scalar arguments as 32-bit words from byte 4
// and the whole array right behind them, copied byte for byte; a name
// outside the family's table records the GL_INVALID_ENUM error node.
#pragma once

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/detail/EntryPointTemplates.h"
#include "core/draw/DisplayListStore.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qa {

/// The families of parameter tables.
enum class ParameterFamily : uint8_t {
  None,
  Fog,
  LightModel,
  Light,
  Material,
  TextureEnvironment,
  TextureGeneration,
  TextureParameter,
  SamplerParameter,
  PointParameter,
  ClearBufferFloat,
  ClearBufferInteger,
};

/// The values a name of the family stands for; 0 for a name outside its
/// table.
uint32_t parameterValueCount(ParameterFamily family, GLenum name);

namespace list_detail {

template <Slot Owner, uint32_t Opcode, ParameterFamily Family, typename F> struct ParameterNode;

template <Slot Owner, uint32_t Opcode, ParameterFamily Family, typename R, typename... A>
struct ParameterNode<Owner, Opcode, Family, R(APIENTRY*)(A...)> {
  static constexpr uint32_t kScalars = sizeof...(A) - 1;
  using Arguments = std::tuple<A...>;
  using Values = std::tuple_element_t<kScalars, Arguments>;
  using Value = std::remove_const_t<std::remove_pointer_t<Values>>;
  /// The clear-buffer vectors are keyed by their first argument, the
  /// others by the name right before the array.
  static constexpr uint32_t kKey =
      Family == ParameterFamily::ClearBufferFloat || Family == ParameterFamily::ClearBufferInteger ? 0
                                                                                                  : kScalars - 1;
  static constexpr uint32_t kPayload = 4 + 4 * kScalars;

  static void APIENTRY save(A... args) {
    GlContext* ctx = getCurrentGlContext();
    const Arguments all{args...};
    uint32_t words[kScalars];
    pack(words, all, std::make_index_sequence<kScalars>{});
    const uint32_t n = parameterValueCount(Family, GLenum(words[kKey]));
    if (n == 0) {
      saveErrorNode(ctx, GL_INVALID_ENUM);
      return;
    }
    uint8_t* node = allocDisplayListNode(ctx, kPayload + n * uint32_t(sizeof(Value)), Opcode);
    if (!node)
      return;
    std::memcpy(node + 4, words, sizeof words);
    const Values values = std::get<kScalars>(all);
    if (values)
      std::memcpy(node + kPayload, values, n * sizeof(Value));
    else
      std::memset(node + kPayload, 0, n * sizeof(Value));
  }

  static void replay(GlContext* ctx, const uint8_t* node) {
    // At most four values; doubles lie at 4-byte offsets in the node.
    Value values[4];
    uint32_t header;
    std::memcpy(&header, node, 4);
    const uint32_t bytes = (header & 0xFFFF) - kPayload;
    std::memcpy(values, node + kPayload, bytes < sizeof values ? bytes : sizeof values);
    call(ctx, node, values, std::make_index_sequence<kScalars>{});
  }

private:
  template <size_t... I> static void pack(uint32_t* words, const Arguments& all, std::index_sequence<I...>) {
    ((std::memcpy(&words[I], &std::get<I>(all), 4)), ...);
  }
  template <typename T> static T scalar(const uint8_t* node, uint32_t index) {
    static_assert(sizeof(T) == 4, "the scalar arguments are 32-bit");
    T value;
    std::memcpy(&value, node + 4 + 4 * index, 4);
    return value;
  }
  template <size_t... I>
  static void call(GlContext* ctx, [[maybe_unused]] const uint8_t* node, const Value* values,
                   std::index_sequence<I...>) {
    (ctx->execTable->*dispatch_detail::SlotTraits<Owner>::member)(
        scalar<std::tuple_element_t<I, Arguments>>(node, I)..., values);
  }
};

/// The values of a pixel map read from the bound unpack buffer while no
/// list runs: the buffer's data at the offset \p values names, or null
/// with \p error set to the code the call is recorded as (the buffer is
/// mapped, empty, the offset not a multiple of the value size, or the range
/// outside it; GL_OUT_OF_MEMORY, raised at once, when it cannot be
/// mapped). \p fromBuffer is false, and nothing else is set, when the
/// values are client memory.
const uint8_t* pixelMapSource(GlContext* ctx, const void* values, uint64_t bytes, uint32_t valueBytes,
                              bool& fromBuffer, GLenum& error);

/// A counted command: the count argument times a fixed number of values.
struct CountedShape {
  /// Values per counted item (0: not a counted command of this form).
  uint32_t values;
  /// A count of 0 or below records the GL_INVALID_ENUM error node.
  bool signTest;
  /// The values may come from the bound unpack buffer (the pixel maps).
  bool unpackSource = false;
};

/// The scalar arguments as the node holds them: 32-bit words, a GLboolean
/// as one byte followed by three not written.
template <typename T> void storeScalar(uint8_t* node, uint32_t index, T value) {
  std::memcpy(node + 4 + 4 * index, &value, sizeof value);
}
template <typename T> T loadScalar(const uint8_t* node, uint32_t index) {
  T value;
  std::memcpy(&value, node + 4 + 4 * index, sizeof value);
  return value;
}

/// The counted arrays: uniforms and uniform matrices (through a program
/// name or the current program), subroutine indices, the viewport, scissor
/// and depth-range arrays and the program parameter arrays. The count is
/// the last integer before the array (a transpose flag may follow it). A
/// payload that would take the node past 65532 bytes goes to the list's
/// data area and the node holds its address instead; replay tells the two
/// apart by the node's size.
template <Slot Owner, uint32_t Opcode, uint32_t Values, bool SignTest, bool UnpackSource, typename F>
struct CountedArrayNode;

template <Slot Owner, uint32_t Opcode, uint32_t Values, bool SignTest, bool UnpackSource, typename R, typename... A>
struct CountedArrayNode<Owner, Opcode, Values, SignTest, UnpackSource, R(APIENTRY*)(A...)> {
  static constexpr uint32_t kScalars = sizeof...(A) - 1;
  using Arguments = std::tuple<A...>;
  using Pointer = std::tuple_element_t<kScalars, Arguments>;
  using Value = std::remove_const_t<std::remove_pointer_t<Pointer>>;
  static constexpr bool kTransposed = sizeof(std::tuple_element_t<kScalars - 1, Arguments>) == 1;
  static constexpr uint32_t kCountIndex = kTransposed ? kScalars - 2 : kScalars - 1;
  static constexpr uint32_t kPayload = 4 + 4 * kScalars;
  static constexpr uint64_t kLargestInline = 65532 - kPayload;
  static constexpr uint64_t kItemBytes = uint64_t(Values) * sizeof(Value);

  static void APIENTRY save(A... args) {
    GlContext* ctx = getCurrentGlContext();
    const Arguments all{args...};
    const int32_t count = int32_t(std::get<kCountIndex>(all));
    if ((SignTest && count <= 0) || count == 0) {
      saveErrorNode(ctx, GL_INVALID_ENUM);
      return;
    }
    if (count < 0) {
      saveErrorNode(ctx, GL_INVALID_VALUE);
      return;
    }
    const uint64_t bytes = uint64_t(count) * kItemBytes;
    const uint8_t* source = reinterpret_cast<const uint8_t*>(std::get<kScalars>(all));
    if constexpr (UnpackSource) {
      bool fromBuffer = false;
      GLenum error = 0;
      const uint8_t* data = pixelMapSource(ctx, source, bytes, uint32_t(sizeof(Value)), fromBuffer, error);
      if (error == GL_OUT_OF_MEMORY)
        return;
      if (error) {
        saveErrorNode(ctx, error);
        return;
      }
      if (fromBuffer)
        source = data;
    }
    const bool inLine = bytes <= kLargestInline;
    uint8_t* area = inLine ? nullptr : allocDisplayListData(ctx, bytes);
    if (!inLine && !area)
      return;
    uint8_t* node = allocDisplayListNode(ctx, uint32_t(kPayload + (inLine ? bytes : 8)), Opcode);
    if (!node)
      return;
    std::memset(node + 4, 0, 4 * kScalars);
    store(node, all, std::make_index_sequence<kScalars>{});
    uint8_t* payload = inLine ? node + kPayload : area;
    if (source)
      std::memcpy(payload, source, size_t(bytes));
    else
      std::memset(payload, 0, size_t(bytes));
    if (!inLine) {
      const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(area));
      std::memcpy(node + kPayload, &address, 8);
    }
  }

  static void replay(GlContext* ctx, const uint8_t* node) {
    uint32_t header;
    std::memcpy(&header, node, 4);
    const uint64_t bytes = uint64_t(uint32_t(loadScalar<int32_t>(node, kCountIndex))) * kItemBytes;
    const uint8_t* payload = node + kPayload;
    if ((header & 0xFFFF) < kPayload + bytes) {
      uint64_t address;
      std::memcpy(&address, payload, 8);
      payload = reinterpret_cast<const uint8_t*>(uintptr_t(address));
    }
    // Doubles lie at 4-byte offsets in a node: handed over from aligned
    // storage.
    if constexpr (alignof(Value) > 4) {
      Value* aligned = static_cast<Value*>(std::malloc(size_t(bytes)));
      if (!aligned) {
        recordGlError(ctx, GL_OUT_OF_MEMORY);
        return;
      }
      std::memcpy(aligned, payload, size_t(bytes));
      call(ctx, node, aligned, std::make_index_sequence<kScalars>{});
      std::free(aligned);
    } else {
      call(ctx, node, reinterpret_cast<const Value*>(payload), std::make_index_sequence<kScalars>{});
    }
  }

private:
  template <size_t... I> static void store(uint8_t* node, const Arguments& all, std::index_sequence<I...>) {
    (storeScalar(node, I, std::get<I>(all)), ...);
  }
  template <size_t... I>
  static void call(GlContext* ctx, [[maybe_unused]] const uint8_t* node, const Value* values,
                   std::index_sequence<I...>) {
    (ctx->execTable->*dispatch_detail::SlotTraits<Owner>::member)(
        loadScalar<std::tuple_element_t<I, Arguments>>(node, I)..., values);
  }
};

/// glProgramStringARB and glNamedProgramStringEXT: the scalar arguments,
/// then the len bytes of the string and one byte not read; a len of -1
/// records the GL_INVALID_ENUM error node and one below it nothing, as the
/// command ignores it. Long strings go to the data area as counted arrays
/// do.
template <Slot Owner, uint32_t Opcode, typename F> struct ProgramStringNode;

template <Slot Owner, uint32_t Opcode, typename R, typename... A>
struct ProgramStringNode<Owner, Opcode, R(APIENTRY*)(A...)> {
  static constexpr uint32_t kScalars = sizeof...(A) - 1;
  using Arguments = std::tuple<A...>;
  static constexpr uint32_t kPayload = 4 + 4 * kScalars;
  static constexpr uint64_t kLargestInline = 65532 - kPayload;

  static void APIENTRY save(A... args) {
    GlContext* ctx = getCurrentGlContext();
    const Arguments all{args...};
    const int32_t len = int32_t(std::get<kScalars - 1>(all));
    if (len < -1)
      return;
    if (len == -1) {
      saveErrorNode(ctx, GL_INVALID_ENUM);
      return;
    }
    const uint64_t bytes = uint64_t(len) + 1;
    const bool inLine = bytes <= kLargestInline;
    uint8_t* area = inLine ? nullptr : allocDisplayListData(ctx, bytes);
    if (!inLine && !area)
      return;
    uint8_t* node = allocDisplayListNode(ctx, uint32_t(kPayload + (inLine ? bytes : 8)), Opcode);
    if (!node)
      return;
    store(node, all, std::make_index_sequence<kScalars>{});
    uint8_t* payload = inLine ? node + kPayload : area;
    const void* string = std::get<kScalars>(all);
    if (string)
      std::memcpy(payload, string, size_t(len));
    else
      std::memset(payload, 0, size_t(len));
    if (!inLine) {
      const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(area));
      std::memcpy(node + kPayload, &address, 8);
    }
  }

  static void replay(GlContext* ctx, const uint8_t* node) {
    uint32_t header;
    std::memcpy(&header, node, 4);
    const uint64_t bytes = uint64_t(uint32_t(loadScalar<int32_t>(node, kScalars - 1))) + 1;
    const uint8_t* payload = node + kPayload;
    if ((header & 0xFFFF) < kPayload + bytes) {
      uint64_t address;
      std::memcpy(&address, payload, 8);
      payload = reinterpret_cast<const uint8_t*>(uintptr_t(address));
    }
    call(ctx, node, payload, std::make_index_sequence<kScalars>{});
  }

private:
  template <size_t... I> static void store(uint8_t* node, const Arguments& all, std::index_sequence<I...>) {
    (storeScalar(node, I, std::get<I>(all)), ...);
  }
  template <size_t... I>
  static void call(GlContext* ctx, [[maybe_unused]] const uint8_t* node, const void* string,
                   std::index_sequence<I...>) {
    (ctx->execTable->*dispatch_detail::SlotTraits<Owner>::member)(
        loadScalar<std::tuple_element_t<I, Arguments>>(node, I)..., string);
  }
};

} // namespace list_detail

} // namespace qa
