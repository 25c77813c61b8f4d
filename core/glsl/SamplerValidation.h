// The sampler half of program validation (glValidateProgram, and each
// program of a pipeline glValidateProgramPipeline checks): the texture
// units the program's sampler uniforms point at must not mix target
// classes, and in a context whose fixed-function texturing still applies
// (OpenGL ES 1, desktop OpenGL 2 and below) a program without fragment
// stage must not point a sampler at a unit that fixed function samples
// with another target. Findings are info-log lines; validation records no
// GL error.
#pragma once

#include "core/context/ContextDefaults.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct ProgramObject;

/// The units the validation tracks: every texture unit of the context.
constexpr uint32_t kValidatedTextureUnits = kTextureUnitCount;

/// Clears the program's validateRequested and appends "Validation Error: "
/// and \p text to its info log.
void postValidationError(ProgramObject& program, const char* text);
/// Appends "Validation Warning: " and \p text; the status stays.
void postValidationWarning(ProgramObject& program, const char* text);

/// What the unit-conflict check leaves per unit: the TextureTargetClass
/// and the GL sampler type recorded there (-1 none), and how many entries
/// were recorded.
struct SamplerUnitRecord {
  SamplerUnitRecord();

  int32_t unitClass[kValidatedTextureUnits];
  int32_t unitType[kValidatedTextureUnits];
  uint32_t count = 0;
};

/// The unit conflicts: for every element of every sampler uniform of the
/// program, the unit its value names takes the sampler's class and type.
/// A unit that already holds another class posts "Samplers of different
/// types point to the same texture unit", as an error while
/// "OGL_glslProgramValidationLevel" is 0 or below, else as a warning.
/// Values naming no unit of the context are not recorded.
void checkSamplerUnits(ProgramObject& program, SamplerUnitRecord& units);

/// Whether \p ctx is a context whose fixed-function texturing a program
/// without fragment stage shares units with.
bool usesFixedFunctionTexturing(const GlContext* ctx);

/// The fixed-function check over \p units: from unit 0 on, while fewer
/// than the recorded count have been examined and at most every unit of
/// the context, a unit with an effective fixed-function target, or any
/// unit while no unit has a target enabled, is examined; one whose
/// recorded class differs from its fixed-function class posts "A sampler
/// points to a texture unit used by fixed function with an incompatible
/// target.", and its class becomes the fixed-function one.
void checkFixedFunctionUnits(ProgramObject& program, const GlContext* ctx, SamplerUnitRecord& units);

/// The units of \p units that hold a sampler class: the draw framebuffer's
/// attachments are marked in use, and each unit's texture for its class has
/// its binding refreshed by the usability rule, which posts nothing.
void refreshSampledUnits(GlContext* ctx, const SamplerUnitRecord& units);

/// The sampler half of validation, under the texture table's lock: the
/// unit conflicts, then, where it applies, the fixed-function check, then
/// the refresh of the sampled units.
void validateSamplers(ProgramObject& program, GlContext* ctx);

} // namespace qa
