//===- core/glsl_fe/program_metadata/BackEndCompile.h - Compile entry -----===//
//
// The driver's side of one back-end compile: given a stage's IR module and
// the 328-byte back-end request the variant compile path built from the
// draw-state record, compileWithBackEnd creates the stage's
// ExecutableShader in the variant, hands the module's bitcode and the
// request to the back-end entry of the stage and the platform's compiler
// kind (11 or 12), and keeps what the library returns.
//
// Beside it, the per-stage default images of the 224-byte draw-state
// record from which every variant's record starts.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_BACKENDCOMPILE_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_BACKENDCOMPILE_H

#include "core/glsl_fe/program_metadata/ExecutableShader.h"

#include <cstdint>

namespace qa {

class ShaderIrModule;
struct ShaderCompilerContext;

/// Bytes of the caller's back-end request.
constexpr uint32_t kBackEndRequestSize = 328;

/// A compiled shader variant as the compile entry sees it: its first field
/// owns the stage's executable, empty when a compile starts.
struct CompiledVariant {
  ExecutableShader *executable = nullptr;
};

/// Compiles \p module for the variant: false for a module stage above 5
/// (nothing created) and for a compiler kind other than 11 and 12 (the
/// variant keeps an executable without a holder); otherwise the back end's
/// holder goes into the executable whatever the result, and the answer is
/// whether the back end reported 1.
bool compileWithBackEnd(const ShaderCompilerContext *compiler, const uint8_t (&request)[kBackEndRequestSize],
                        ShaderIrModule &module, CompiledVariant &variant);

//===-- Default draw-state images ------------------------------------------===//

/// Bytes of a draw-state record.
constexpr uint32_t kNosRecordSize = 224;

/// Byte offsets of the defaulted fields.
namespace NosField {
/// Tessellation control: InputControlPointsCount in bits 4-9 of this u16.
constexpr uint32_t InputControlPoints = 196;
/// Fragment: ColorInterpolationMode (bits 0-3) and Src0AlphaDisable (bit 4).
constexpr uint32_t FragmentModes = 200;
/// Fragment: RenderTargetsBlendStateMask.
constexpr uint32_t RenderTargetsBlendStateMask = 203;
} // namespace NosField

/// The stage images (220, 204, 204, 204, 224 and 204 bytes), built once
/// on first use by any thread and read-only afterwards.
const uint8_t *getVertexNosDefaults();
const uint8_t *getHullNosDefaults();
const uint8_t *getDomainNosDefaults();
const uint8_t *getGeometryNosDefaults();
const uint8_t *getFragmentNosDefaults();
const uint8_t *getComputeNosDefaults();

/// Copies the image of \p stage into \p destination: 220, 201, 204, 204,
/// 220 and 201 bytes; nothing for a stage above 5.
void copyNosDefaults(uint8_t *destination, uint8_t stage);

/// The shader dump's name of a ColorInterpolationMode code ("UNKNOWN" to
/// "LINEARNOPERSPECTIVESAMPLE"); null above 8.
const char *colorInterpolationModeName(uint32_t code);

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_BACKENDCOMPILE_H
