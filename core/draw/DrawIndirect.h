// The GPU-sourced draws: glDrawArraysIndirect and glDrawElementsIndirect of
// both tables and the desktop multi-draw forms. Their command records live
// in the buffer bound to GL_DRAW_INDIRECT_BUFFER; every record drawn must
// lie wholly inside the buffer (offset + (n - 1) x stride + record size <=
// the buffer's size, in 64 bits). A compatibility context without such a
// buffer reads the records from client memory.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

namespace draw {

/// Record sizes of the two indirect draws.
constexpr uint32_t kArraysIndirectRecordBytes = 16;
constexpr uint32_t kElementsIndirectRecordBytes = 20;

/// The entry points' own checks, before validateDrawCall.
bool checkIndirectArrays(GlContext* ctx, GLenum mode);
bool checkIndirectElements(GlContext* ctx, GLenum mode);

/// The records of one call: \p drawCount of them from \p indirect (a
/// buffer offset, or a client pointer), \p stride bytes apart (0: the
/// record size).
struct IndirectCommands {
  const void* indirect;
  uint32_t drawCount;
  uint32_t stride;
};

/// The draw count of the IndirectCountARB forms: the 32-bit signed value
/// at byte \p offset of the buffer bound to GL_PARAMETER_BUFFER_ARB, at most
/// \p maxDrawCount. False when nothing is to be drawn: silently for a
/// \p maxDrawCount below 1; GL_INVALID_VALUE for an offset that is negative
/// or not a multiple of 4; GL_INVALID_OPERATION without a named buffer,
/// with a mapped one (persistent or not), when the value would lie past
/// the buffer's end (64-bit sums) or the buffer cannot be read.
bool parameterBufferCount(GlContext* ctx, int64_t offset, int32_t maxDrawCount, int32_t& count);

/// The draws after validateDrawCall.
void drawArraysIndirect(GlContext* ctx, GLenum mode, const IndirectCommands& commands);
void drawElementsIndirect(GlContext* ctx, GLenum mode, GLenum type, const IndirectCommands& commands);

} // namespace draw
} // namespace qa
