// The entry point that the dispatch layer implements itself: the swap
// hint, which every window system may call on any context.
#include "core/dispatch/Implementations.h"

namespace qa {

/// Swap-hint rectangles are accepted and ignored: presentation always
/// copies the whole drawable.
void APIENTRY glAddSwapHintRectWIN(GLint, GLint, GLsizei, GLsizei) {}

} // namespace qa
