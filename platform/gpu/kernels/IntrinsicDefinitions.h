//===- platform/gpu/kernels/IntrinsicDefinitions.h - The definitions' ABI -===//
//
// How a compiled kernel reaches a reference definition: the function the
// module declares gets a body that flattens its arguments into 64-bit
// words (one per scalar or vector element: integers zero-extended, floats
// and halves as float bits, doubles as their bits, pointers as addresses
// with their address spaces alongside), fills an IntrinsicCall record on
// its own stack and calls its row's entry of KernelIntrinsics.def with it,
// at an address the body holds; the results come back the same way.
//
//===----------------------------------------------------------------------===//
#ifndef QA_PLATFORM_GPU_KERNELS_INTRINSICDEFINITIONS_H
#define QA_PLATFORM_GPU_KERNELS_INTRINSICDEFINITIONS_H

#include "platform/gpu/kernels/KernelRuntime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qa::gpu {

struct IntrinsicCall {
  const uint64_t *args;
  uint32_t argCount;
  /// Address space of each pointer argument, in argument order.
  const uint32_t *spaces;
  uint64_t *results;
  uint32_t resultCount;
  /// Floating-point elements are doubles.
  bool wide;
  /// Some argument is a half: its word holds the float bits of its value
  /// in bits 0-31, its own 16 bits in bits 32-47 and kOwnHalfBitsMark. A
  /// half result so marked is taken from bits 32-47, else from the float.
  bool narrow;
};

/// The mark of a word carrying a half's own bits (see IntrinsicCall).
constexpr uint64_t kOwnHalfBitsMark = uint64_t(1) << 48;

/// The row defining the declared function \p name; -1 when there is none.
int32_t findDefinition(const std::string &name);

/// How a row's definition can make the lanes of a pixel quad meet: never;
/// always (derivatives, barriers, level-of-detail queries); or, for an
/// implicit lookup, only where its level of detail can change the result.
struct QuadMeeting {
  enum class Kind : uint8_t { Never, Always, ImplicitLookup };
  Kind kind = Kind::Never;
  /// An implicit lookup's argument word of the texture (the sampler's is
  /// the next) and whether both are indices rather than pointers.
  uint32_t texture = 0;
  bool byIndex = false;
};

QuadMeeting quadMeetingOf(uint32_t row);

/// The binding index the address space of a resource pointer names; -1
/// when the index was computed (the pointer's value then holds it).
int64_t resourceIndexOfSpace(uint32_t space);

/// An implicit lookup of a kernel: its texture and sampler indices.
struct ImplicitLookup {
  uint32_t texture = 0, sampler = 0;
};

/// Whether a quad's lanes must run on stacks of their own because one of
/// \p lookups can meet with what \p access binds: its texture or sampler
/// is missing (the lookup fails, and meets as the others may), or its
/// level of detail can matter.
bool implicitLookupsMeet(const ImplicitLookup *lookups, size_t count, KernelAccess &access);

/// What a call of a row's definition gives, where that is known when the
/// kernel is compiled: nothing known; the resource index (a texture,
/// image or sampler pointer of a constant index is that index); or the
/// call's leading arguments as they are (the blending placeholder while
/// the draw state asks for no blending mode).
enum class KnownResult : uint8_t { None, ResourceIndex, Arguments };

/// \p drawState is the kernel's draw-state record.
KnownResult knownResultOf(uint32_t row, const std::vector<uint8_t> &drawState);

/// Whether GetBufferPtr of resource kind \p kind answers its index.
bool kindAnswersIndex(uint32_t kind);

/// What a defined declaration calls: its row's definition, run for the
/// lane current on the thread (a lone lane with nothing bound when none
/// is, as for a test's probe function called directly).
using DefinitionEntry = void (*)(IntrinsicCall *call);

/// The entry of row \p row (a row findDefinition answered).
DefinitionEntry definitionEntry(uint32_t row);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_KERNELS_INTRINSICDEFINITIONS_H
