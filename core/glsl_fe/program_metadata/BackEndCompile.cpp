//===- core/glsl_fe/program_metadata/BackEndCompile.cpp - Compile entry ---===//

#include "core/glsl_fe/program_metadata/BackEndCompile.h"

#include "core/shader_ir/VxcInterface.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <cstring>

namespace qa {

// Passes one stage's module and state record to the back end, keeps the outcome in the variant's
// executable, and supplies default state images for each stage. The stage number ties these
// together, selecting the executable, the image and the copy size. The images are built once and
// shared, so callers get a read-only pointer or a copy.
static_assert(kBackEndRequestSize == kVxcStateRecordSize, "the caller's request is the back end's state record");

bool compileWithBackEnd(const ShaderCompilerContext *compiler, const uint8_t (&request)[kBackEndRequestSize],
                        ShaderIrModule &module, CompiledVariant &variant) {
  // On this return the variant is left untouched.
  if (module.stage >= kExecutableStageCount)
    return false;
  ExecutableShader *executable = ExecutableShader::create(compiler, module.stage);
  // Stored before any later test, so after a failure the variant still refers to the executable,
  // or to null when creation failed.
  variant.executable = executable;
  if (!executable)
    return false;
  const int32_t kind = executable->compilerKind();
  if (kind != kVxcFamilyK11 && kind != kVxcFamilyK12)
    return false;
  void *holder = nullptr;
  const int32_t result = compileStageWithBackEnd(kind, module, request, &holder);
  // The holder is kept whatever the result; only a result of 1 counts as success.
  executable->holder = holder;
  return result == 1;
}

namespace {

/// Bytes each stage's image copies (the images are 220, 204, 204, 204, 224
/// and 204 bytes; each is kept in a whole record).
constexpr uint32_t kNosCopySize[kExecutableStageCount] = {220, 201, 204, 204, 220, 201};

constexpr uint8_t kHullStage = 1;
constexpr uint8_t kFragmentStage = 4;

constexpr uint16_t kDefaultInputControlPoints = 3;
constexpr uint8_t kColorInterpolationLinear = 3;
constexpr uint8_t kSrc0AlphaDisable = 1u << 4;
constexpr uint8_t kDefaultBlendStateMask = 0xFE;

struct NosImages {
  uint8_t stage[kExecutableStageCount][kNosRecordSize] = {};

  NosImages() {
    // The count sits above the low four bits, so 3 is stored as 48. The copy avoids an unaligned
    // 16-bit store into the byte array.
    const uint16_t points = uint16_t(kDefaultInputControlPoints << 4);
    std::memcpy(stage[kHullStage] + NosField::InputControlPoints, &points, sizeof points);
    // Two fields share this byte: 3 | 16 = 19.
    stage[kFragmentStage][NosField::FragmentModes] = kColorInterpolationLinear | kSrc0AlphaDisable;
    stage[kFragmentStage][NosField::RenderTargetsBlendStateMask] = kDefaultBlendStateMask;
  }
};

// Built by the first caller of any getter; the initialisation of a local
// static is thread-safe.
const NosImages &nosImages() {
  static const NosImages images;
  return images;
}

constexpr const char *kColorInterpolationModeNames[] = {
    "UNKNOWN",          "DEFAULT", "CONSTANT", "LINEAR", "LINEARCENTROID", "LINEARNOPERSPECTIVE",
    "LINEARNOPERSPECTIVECENTROID", "LINEARSAMPLE", "LINEARNOPERSPECTIVESAMPLE",
};

} // namespace

// The getters point into the shared static images, which callers must not free.
const uint8_t *getVertexNosDefaults() { return nosImages().stage[0]; }
const uint8_t *getHullNosDefaults() { return nosImages().stage[1]; }
const uint8_t *getDomainNosDefaults() { return nosImages().stage[2]; }
const uint8_t *getGeometryNosDefaults() { return nosImages().stage[3]; }
const uint8_t *getFragmentNosDefaults() { return nosImages().stage[4]; }
const uint8_t *getComputeNosDefaults() { return nosImages().stage[5]; }

void copyNosDefaults(uint8_t *destination, uint8_t stage) {
  // An unknown stage writes nothing. Stage 1 writes 201 bytes and leaves the rest of the
  // destination as it was.
  if (stage < kExecutableStageCount)
    std::memcpy(destination, nosImages().stage[stage], kNosCopySize[stage]);
}

// Codes 0 to 8 have names, so 3 gives "LINEAR" and 9 gives null.
const char *colorInterpolationModeName(uint32_t code) {
  return code < sizeof kColorInterpolationModeNames / sizeof *kColorInterpolationModeNames
             ? kColorInterpolationModeNames[code]
             : nullptr;
}

} // namespace qa
