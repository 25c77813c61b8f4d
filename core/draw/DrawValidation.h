// validateDrawCall: the check every draw runs after its own argument checks
// and before the front end turns it into GPU work. Some of its steps stay
// done after a later step fails: the drawable refresh, the framebuffer
// check, the primitive-type bookkeeping and the flush of pending
// immediate-mode vertices.
#pragma once

#include <cstdint>

namespace qa {

struct BufferObject;
struct GlContext;

namespace draw {

/// \p buffer (may be null) is mapped and its mapping was not made with
/// GL_MAP_PERSISTENT_BIT: no draw may read it then.
bool mappedWithoutPersistence(const BufferObject* buffer);

/// The current vertex array's first enabled array whose buffer is mapped
/// without persistence, or null: a draw that reads the arrays is refused.
const BufferObject* mappedVertexArrayBuffer(const GlContext* ctx);

/// True when a draw of \p mode may proceed; on false an error has been
/// recorded and nothing was drawn. \p lastModeError, when given, receives
/// the error of the mode checks (GL_INVALID_ENUM, GL_INVALID_OPERATION or
/// 0), which the desktop draws keep.
bool validateDrawCall(GlContext* ctx, uint32_t mode, uint32_t* lastModeError = nullptr);

/// validateDrawCall without its last step, the rendezvous dispatch: for a
/// draw that puts GPU work of its own (an internal blit) between the
/// checks and the primitive, and so dispatches the rendezvous itself
/// (dispatchRendezvousBeforeDraw) right before the primitive.
bool checkDrawCall(GlContext* ctx, uint32_t mode, uint32_t* lastModeError = nullptr);

/// The mode checks of a draw or glBegin: a mode past GL_PATCHES records
/// GL_INVALID_ENUM, one the current program, pipeline or transform
/// feedback does not accept GL_INVALID_OPERATION; \p lastModeError, when
/// given, receives that error or 0.
bool checkMode(GlContext* ctx, uint32_t mode, uint32_t* lastModeError);

/// The draw target before a draw or the first glBegin of a batch: the
/// window-system drawable refreshed when due, the draw framebuffer's
/// completeness checked again when marked; an incomplete one records
/// GL_INVALID_FRAMEBUFFER_OPERATION (a user framebuffer) or
/// GL_OUT_OF_MEMORY (the window-system one) and returns false.
bool checkDrawTarget(GlContext* ctx);

/// The current program's stages: a tessellation or geometry stage without
/// a vertex stage records GL_INVALID_OPERATION with its message; the
/// stages present, or the programs that stand in for missing ones, must
/// have passed their validation (GL_INVALID_OPERATION otherwise).
bool checkProgramStages(GlContext* ctx);

/// The primitive bookkeeping of a new mode: the primitive class of the
/// rasterised mode written when it changed, the points switch bits raised
/// when GL_POINTS comes or goes, and the mode stored in the flag word's
/// low byte.
void notePrimitiveType(GlContext* ctx, uint32_t mode);

/// The rasterised primitive's class: false for points, one-pixel lines
/// true and wider lines false, true for every other mode.
bool filledOrThinPrimitive(uint32_t rasterisedMode, int32_t lineWidth);

} // namespace draw
} // namespace qa
