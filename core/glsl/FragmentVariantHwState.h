//===- core/glsl/FragmentVariantHwState.h - A fragment variant's words ----===//
//
// The fields of a fragment variant's pixel-stage commands that come from
// the back end's pixel output record (the StageKernelInfo, read at its
// byte offsets) rather than from the kernel layout: the dispatch fields of
// the first command's words 3 and 6, its thread count, and the flags of
// the second command's word 1 with the cache's sticky coverage flag. One
// computation serves every fragment variant, GLSL or assembly.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FRAGMENTVARIANTHWSTATE_H
#define QA_CORE_GLSL_FRAGMENTVARIANTHWSTATE_H

#include <cstdint>

namespace qa {

/// Words of the second pixel-stage command a fragment variant carries.
constexpr uint32_t kFragmentExtraWords = 2;

/// What the packing reads besides the output record.
struct FragmentHwInputs {
  /// "OGL_shaderCompilerOverride" (0 turns the scratch budget off).
  int32_t compilerOverride;
  /// The hardware context's 0-7 scratch divisor code.
  uint32_t scratchDivisorCode;
  /// The context takes the dispatch value from its alternative word.
  bool alternativeDispatchValue;
  /// Platform workarounds: at most 7 threads; a stored thread field of at
  /// most 62; the context-side flag that clears word 1 bit 30.
  bool capThreadsAtSeven;
  bool limitThreadFieldTo62;
  bool contextClearsBit30;
  /// The context-side object exists and has its flag set.
  bool contextObjectFlag;
};

/// The maximum thread count of a fragment variant: the scratch thread
/// count of the kernel layout, then at most 7 where the platform asks.
uint64_t fragmentVariantMaxThreads(const uint8_t *info, const FragmentHwInputs &inputs);

/// Writes the record-derived fields into \p pixelStage (the 12 words of
/// the first command, started from its template) and \p extra (the 2 words
/// of the second, started from its template), and raises
/// \p stickyCoverage once the record asks for it. Returns output word 56,
/// which the variant keeps.
uint32_t packFragmentVariantHwWords(const uint8_t *info, const FragmentHwInputs &inputs, uint32_t *pixelStage,
                                    uint32_t (&extra)[kFragmentExtraWords], uint8_t &stickyCoverage);

} // namespace qa

#endif // QA_CORE_GLSL_FRAGMENTVARIANTHWSTATE_H
