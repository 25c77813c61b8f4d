// The GL entry points of program binaries: glGetProgramBinary measures the
// linked program's container and writes it, glProgramBinary hands the
// application's bytes to the program manager, which loads them in place of
// a link. Both begin with the checks of their rows in
// ProgramEntryChecks.def.
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramBinaryProgram.h"
#include "core/glsl/ProgramEntryChecks.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramObject.h"

namespace qa {

void APIENTRY glGetProgramBinary(GLuint program, GLsizei bufSize, GLsizei* length, GLenum* binaryFormat,
                                 void* binary) {
  ProgramCall call(ProgramEntry::GetProgramBinary, program);
  if (!call.passed())
    return;
  GlContext* ctx = call.context();
  ProgramObject& object = *call.program();
  // One hold over the checks, sizing and writing: a relink on another
  // thread in between would change what the checks approved.
  DriverMutexLock lock(globalShaderMutex);
  if (!object.linked) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // Measuring reads the uniform storage the save writes out.
  if (!object.uniformStorageReady)
    ensureUniformStorage(object, ctx);
  const uint64_t needed = programBinaryLength(object, ctx);
  if (bufSize < 0 || uint64_t(bufSize) < needed) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  uint64_t written = 0;
  uint32_t format = 0;
  if (!getProgramBinary(object, ctx, uint64_t(bufSize), &format, binary, &written)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (binaryFormat)
    *binaryFormat = format;
  if (length)
    *length = GLsizei(written);
}

void APIENTRY glProgramBinary(GLuint program, GLenum binaryFormat, const void* binary, GLsizei length) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (!ctx->programManager || !ctx->programManager->acceptsBinaryFormat(binaryFormat)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ProgramCall call(ProgramEntry::ProgramBinary, program);
  if (call.passed())
    ProgramManager::programBinary(call.context(), program, binaryFormat, binary, length);
}

} // namespace qa
