// A linked program as a program binary: the glGetProgramBinary worker and
// the save with its written length. measureProgramBinary,
// saveProgramBinary, loadProgramBinary and programBinaryLength, which the
// link path also calls, are declared with the program operations
// (ProgramObject.h).
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct ProgramObject;

/// Writes the binary of a linked program into \p bytes of \p size bytes;
/// \p written gets the container's length. False when the program is not
/// linked, a stage has no executable or IR, or the buffer is too small.
/// The caller holds the shader mutex.
bool saveProgramBinary(ProgramObject& program, GlContext* ctx, void* bytes, uint64_t size, uint64_t* written);

/// glGetProgramBinary's worker, under the shader mutex: false when the
/// program is not linked or the save fails; else the written length and
/// the binary format 1 (when \p binaryFormat is given).
bool getProgramBinary(ProgramObject& program, GlContext* ctx, uint64_t bufferSize, uint32_t* binaryFormat,
                      void* buffer, uint64_t* written);

} // namespace qa
