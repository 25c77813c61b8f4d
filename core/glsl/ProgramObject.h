// The program layer's side of a GL program object: the record itself is
// core/context/ObjectKinds.h's ProgramObject (the name tables hold it);
// its operations are defined here, in core/glsl. Beside them stand the
// program operations of later pieces that the link path calls, in their
// least form until those pieces land: the uniform-storage readiness step,
// the program-binary measure, save and load, the upload of every uniform
// and the pipeline notification.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct ProgramObject;
struct ProgramPipelineObject;
class ProgramMetadataImpl;
class ProgramUniformStorage;
struct ShaderPlatformBlock;

/// The empty metadata a new program keeps as its binaryMetadata (one
/// reference in \p metadata); false when it cannot be made.
bool createEmptyProgramMetadata(const ShaderPlatformBlock* platform, ProgramMetadataImpl** metadata);

/// The draw modes (bit n for mode n, GL_POINTS to GL_PATCHES) a program of
/// the stages in \p stageMask (bit s for stage s) may draw: with a TCS only
/// GL_PATCHES, and nothing without a TES; with a TES alone GL_PATCHES; with
/// a geometry stage the modes of its input primitive \p gsInputType; every
/// mode otherwise (an input primitive that is not one of the five,
/// including the unset 255, allows every mode).
uint32_t allowedDrawModes(uint32_t stageMask, uint8_t gsInputType);

/// Makes a linked program's uniform storage ready for use in \p ctx. Least
/// form: marks it ready (the per-context readiness work comes with the
/// program-use piece).
void ensureUniformStorage(ProgramObject& program, GlContext* ctx);

/// GL_PROGRAM_BINARY_LENGTH of a linked program. Least form: 0 until the
/// program-binary container exists.
uint64_t programBinaryLength(ProgramObject& program, GlContext* ctx);

/// The bytes a program binary of \p program takes, 0 when it has none.
/// Least form: 0.
uint64_t measureProgramBinary(ProgramObject& program, GlContext* ctx);
/// Writes the program binary into \p bytes; false on failure. Least form:
/// false.
bool saveProgramBinary(ProgramObject& program, GlContext* ctx, void* bytes, uint64_t size);
/// Rebuilds the program's link products from a program binary; true when
/// the program is linked from it. Least form: false.
bool loadProgramBinary(ProgramObject& program, GlContext* ctx, uint32_t format, const void* bytes, uint64_t size);

/// Writes every uniform value of \p storage into the stages. Least form:
/// nothing (the uniform upload comes with the uniform setters).
void uploadAllUniforms(ProgramUniformStorage& storage, GlContext* ctx);

/// Tells \p pipeline that a program it holds was relinked or reloaded.
/// Least form: nothing (pipelines do not hold programs yet).
void notifyPipelineOfProgramChange(ProgramPipelineObject* pipeline, GlContext* ctx, uint32_t programName);

} // namespace qa
