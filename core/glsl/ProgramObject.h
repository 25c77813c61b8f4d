// The program layer's side of a GL program object: the record itself is
// core/context/ObjectKinds.h's ProgramObject (the name tables hold it);
// its operations are defined here, in core/glsl, with the readiness of its
// uniform storage. Beside them stand the program-binary operations the
// link path calls and the notification of the pipelines that hold a
// relinked program.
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

/// A number no earlier successful link or program-binary load of any
/// program in the process took: the linkSerial of the link or load that
/// takes it, so that a relink anywhere, or a new program under a reused
/// name, never matches what a context registered before. Never 0.
uint32_t takeLinkSerial();

/// Makes the program's uniform storage ready for use in \p ctx, once per
/// program whichever context of the share group comes first: never-set
/// uniforms hold zeros, the sampler element records are made, and each
/// image uniform with a binding holds its unit (binding plus element index,
/// clamped to 7). A program whose stages deferred their variants first
/// gets this context's stage-cache entries, its variants for the current
/// state and its uniforms uploaded. A linked program then records its
/// draw-parameters location and, when it is a plain vertex and fragment
/// program, its fast-path locations. Does not check that the program is
/// linked. The share-group lock guards the once-only work; the compile of
/// deferred variants takes globalShaderMutex (the variant caches' lock)
/// before it, the order in which the link path holds the two.
void ensureUniformStorage(ProgramObject& program, GlContext* ctx);

/// Whether the program has metadata, a vertex and a fragment stage and no
/// other, with the vertex stage's metadata flag 0x2 and the fragment
/// stage's metadata flag 0x40 set.
bool isPlainVertexFragmentProgram(const ProgramObject& program);

/// glValidateProgram's core: the info log cleared; a linked program has
/// its uniform storage made ready and its samplers validated, an unlinked
/// one is left with no validation requested.
void validateProgram(ProgramObject& program, GlContext* ctx);

/// GL_PROGRAM_BINARY_LENGTH of a linked program, measured under the shader
/// mutex; 0 when measuring fails. (ProgramBinaryProgram.cpp, with the three
/// below.)
uint64_t programBinaryLength(ProgramObject& program, GlContext* ctx);

/// The bytes a program binary of \p program takes, 0 when it is not linked
/// or has none. The caller holds the shader mutex.
uint64_t measureProgramBinary(ProgramObject& program, GlContext* ctx);
/// Writes the program binary into exactly \p size bytes; false on failure.
/// The caller holds the shader mutex.
bool saveProgramBinary(ProgramObject& program, GlContext* ctx, void* bytes, uint64_t size);
/// Rebuilds the program's link products from a program binary without the
/// linker; true when the program is linked from it. A refused binary leaves
/// the program unlinked with one "Program binary:" line in its info log
/// (GL_OUT_OF_MEMORY instead when memory ran out). The format was checked
/// by the caller, who holds the shader mutex.
bool loadProgramBinary(ProgramObject& program, GlContext* ctx, uint32_t format, const void* bytes, uint64_t size);

/// Erases \p name from the seen set of every context with variants in the
/// cache of the program's first stage: those contexts registered this
/// program, which is going away. Runs under the locks of the caller that
/// drops the program's last reference.
void unregisterFromContexts(ProgramObject& program, uint32_t name);

/// Tells \p pipeline that the program \p programName it holds was relinked
/// or reloaded: the stages that hold it take its new link.
void notifyPipelineOfProgramChange(ProgramPipelineObject* pipeline, GlContext* ctx, uint32_t programName);

} // namespace qa
