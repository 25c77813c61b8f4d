// Every fixed-size node the save entries write replays bit-exact: each
// recorded slot's command is recorded with distinct bit patterns (bytes of
// booleans, negative 16-bit values, doubles at 4-byte offsets, arrays),
// and the list is replayed into an execution table of recorders that keep
// the bytes of the arguments they receive.
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/Implementations.h"
#include "core/dispatch/detail/ImplementationTable.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qa {
namespace {

/// The bytes the last recorder call received.
std::vector<uint8_t> gRoundTripReceived;
int gRoundTripCalls = 0;

/// A value of T unlike the other arguments': finite for floating types,
/// every byte set for integers (negative for the signed ones).
template <typename T> T roundTripValue(uint32_t seed) {
  if constexpr (std::is_floating_point_v<T>) {
    return T((seed % 2 ? -1.0 : 1.0) * (1.25 + seed * 0.37));
  } else {
    const uint64_t pattern = 0xF1E2D3C4B5A69788ull ^ (uint64_t(seed) * 0x9E3779B97F4A7C15ull);
    T value;
    std::memcpy(&value, &pattern, sizeof value);
    return value;
  }
}

template <uint64_t Form, typename T> constexpr uint32_t roundTripCount() {
  if constexpr (std::is_pointer_v<T>)
    return listFormCount(Form);
  else
    return 1;
}

template <uint64_t Form, typename T> void appendBytes(std::vector<uint8_t>& out, T arg) {
  if constexpr (!std::is_pointer_v<T> || listFormCount(Form) == 0) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&arg);
    out.insert(out.end(), p, p + sizeof arg);
  } else {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(arg);
    out.insert(out.end(), p, p + sizeof(*arg) * listFormCount(Form));
  }
}

template <Slot S, uint64_t Form, typename F> struct RoundTrip;

template <Slot S, uint64_t Form, typename R, typename... A> struct RoundTrip<S, Form, R(APIENTRY*)(A...)> {
  static std::vector<uint8_t> bytesOf(A... args) {
    std::vector<uint8_t> out;
    (appendBytes<Form, A>(out, args), ...);
    return out;
  }

  static R APIENTRY receive(A... args) {
    gRoundTripReceived = bytesOf(args...);
    ++gRoundTripCalls;
    return R();
  }

  /// The argument i: a value, an array of values, or a pointer value.
  template <typename T> static T argument(uint32_t seed, uint8_t* storage) {
    if constexpr (!std::is_pointer_v<T>) {
      return roundTripValue<T>(seed);
    } else if constexpr (listFormCount(Form) == 0) {
      return reinterpret_cast<T>(uintptr_t(roundTripValue<uint64_t>(seed)));
    } else {
      using Element = std::remove_const_t<std::remove_pointer_t<T>>;
      Element* values = reinterpret_cast<Element*>(storage);
      for (uint32_t k = 0; k < listFormCount(Form); ++k)
        values[k] = roundTripValue<Element>(seed * 16 + k);
      return values;
    }
  }

  template <size_t... I>
  static std::string run(GlContext* ctx, DispatchTable& recorders, uint32_t seed, std::index_sequence<I...>) {
    alignas(8) [[maybe_unused]] static uint8_t storage[sizeof...(A) + 1][16 * 8];
    std::tuple<A...> args{argument<A>(seed * 8 + uint32_t(I), storage[I])...};
    glNewList(1, 0x1300); // GL_COMPILE
    (ctx->saveTable->*dispatch_detail::SlotTraits<S>::member)(std::get<I>(args)...);
    glEndList();
    const std::vector<uint8_t> sent = bytesOf(std::get<I>(args)...);
    recorders.*dispatch_detail::SlotTraits<S>::member = &receive;
    DispatchTable* exec = ctx->execTable;
    ctx->execTable = &recorders;
    gRoundTripCalls = 0;
    glCallList(1);
    ctx->execTable = exec;
    if (gRoundTripCalls != 1)
      return std::to_string(gRoundTripCalls) + " calls replayed";
    return gRoundTripReceived == sent ? "" : "the arguments differ";
  }

  static std::string run(GlContext* ctx, DispatchTable& recorders, uint32_t seed) {
    return run(ctx, recorders, seed, std::index_sequence_for<A...>{});
  }
};

/// The owning slots of the fixed-size forms that replay under their own
/// opcode (glDrawBuffers and the narrowed double matrices have cases of
/// their own in DisplayListStoreTest).
struct RoundTripRow {
  const char* name;
  std::string (*run)(GlContext*, DispatchTable&, uint32_t);
};

template <uint64_t Form> constexpr bool roundTripForm() {
  return listFormFixedSize(Form) && listFormKind(Form) != ListFormKind::Narrowed &&
         listFormKind(Form) != ListFormKind::DrawBuffers;
}

std::vector<RoundTripRow> roundTripRows() {
  std::vector<RoundTripRow> rows;
#define QA_ROUND_TRIP_ROW(Name, Exec)                                                             \
  if constexpr (roundTripForm<listRows::Name>())                                                  \
    if (Slot::Name == Slot::Exec)                                                                 \
      rows.push_back({#Name, &RoundTrip<Slot::Exec, listRows::Name, entry::Exec>::run});
#define QA_ROUND_TRIP_Immediate(Name, Exec)
#define QA_ROUND_TRIP_Noop(Name, Exec)
#define QA_ROUND_TRIP_Fixed(...) QA_ROUND_TRIP_ROW
#define QA_ROUND_TRIP_Vector(...) QA_ROUND_TRIP_ROW
#define QA_ROUND_TRIP_Begin(...) QA_ROUND_TRIP_ROW
#define QA_ROUND_TRIP_Half(...) QA_ROUND_TRIP_ROW
#define QA_ROUND_TRIP_Unaligned(...) QA_ROUND_TRIP_ROW
#define QA_ROUND_TRIP_DrawBuffers(...) QA_ROUND_TRIP_Immediate
#define QA_ROUND_TRIP_Narrowed(...) QA_ROUND_TRIP_Immediate
#define QA_ROUND_TRIP_Variant(...) QA_ROUND_TRIP_Immediate
#define QA_ROUND_TRIP_ArrayDraw(...) QA_ROUND_TRIP_Immediate
#define QA_ROUND_TRIP_MapDouble(...) QA_ROUND_TRIP_Immediate
#define QA_ROUND_TRIP_Counted(...) QA_ROUND_TRIP_Immediate
#define QA_ROUND_TRIP_Pixel(...) QA_ROUND_TRIP_Immediate
#define QA_ROUND_TRIP_Table(...) QA_ROUND_TRIP_Immediate
#define QA_ROUND_TRIP_Map(...) QA_ROUND_TRIP_Immediate
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) QA_ROUND_TRIP_##List(Name, Exec)
#include "core/dispatch/EntryPoints.def"
  return rows;
}

class DisplayListRoundTripTest : public CurrentContextTest {};

TEST_F(DisplayListRoundTripTest, EveryFixedSizeNodeReplaysTheArgumentsItWasGiven) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  DispatchTable recorders = *ctx->execTable;
  const std::vector<RoundTripRow> rows = roundTripRows();
  EXPECT_GT(rows.size(), 250u) << "the fixed-size commands are found in the list";
  uint32_t seed = 1;
  for (const RoundTripRow& row : rows)
    EXPECT_EQ(row.run(ctx, recorders, seed++), "") << row.name;
}

} // namespace
} // namespace qa
