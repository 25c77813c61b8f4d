//===- hw/aux/PathConventions.h - What every path family shares ----------===//
//
// The path handlers of every family write their transitions the same way:
// the handler tests its machine's state, runs the operations the
// transition lists while the machine is still in its old state (and old
// subscriptions), then changes to the new state. They measure a clear the
// same way (the rectangle rule below), prepare its value the same way, and
// keep a lazy clear (a covering clear only recorded, drawn later by the
// first event that needs the contents) in the machine's path data.
//
// State numbers are shared by the families so that other code can name
// them; each family gives them its own exact meaning.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/aux/SurfResStateMachine.h"

#include <cstdint>

namespace qa {

struct SurfRes;
struct SurfaceAccessContext;

/// The states the families share.
enum SurfResPathState : int32_t {
  kPathStateDetached = 0,
  kPathStateDepthUndefinedHiz = 1,
  kPathStateDepthUndefined = 2,
  kPathStateLazyClear = 3,
  kPathStateDepthLazyOverFastClear = 4,
  kPathStateFastCleared = 5,
  kPathStateFastClearedCopy = 6,
  kPathStateCompressed = 7,
  kPathStateCompressedCopy = 8,
  kPathStateMain = 9,
  kPathStateMainCopy = 10,
  kPathStateLazyClearNoAux = 11,
  kPathStateMainNoAux = 12,
  kPathStateMainNoAuxCopy = 13,
  kPathStateStencilTexturePlane = 14,
};

/// A clear measured against its subresource: the rectangle (cut to the
/// level when it covers it) and whether it covers the whole level.
struct PathClearRect {
  SurfResRect rect;
  bool covers;
};

/// The level size a clear on \p machine's subresource is measured against:
/// the binding's size of the machine's level, width and height exchanged
/// when the primary's kind word is 1 or 3.
void pathLevelSize(const SurfResStateMachine& machine, uint32_t& width, uint32_t& height);

/// A clear covers the level when it starts at (0, 0) and is at least the
/// level's size; a covering clear is cut to the level's size.
PathClearRect pathClearRect(const SurfResStateMachine& machine, const SurfResRect& rect);

/// The colour a colour path works with: \p value, its colour clamped to
/// the tracking's format when \p clamp (the single-sampled paths).
ClearValue preparedColorClearValue(const SurfRes& surfRes, const ClearValue& value, bool clamp);

/// The depth a depth path works with: on an unsigned-normalised format
/// below 0 gives 0.0, otherwise the smaller of the depth and 1.0 (a NaN
/// gives 1.0); other formats keep it.
ClearValue preparedDepthClearValue(const SurfRes& surfRes, const ClearValue& value);

/// Whether a covering clear on \p path may be only recorded: the colour
/// paths (0-4) follow "OGL_enableNonMsaaColorLazyClear", the depth paths
/// "OGL_enableDepthLazyClear", the stencil paths
/// "OGL_enableStencilLazyClear".
bool lazyAllowed(int32_t path);

/// Records a lazy clear of \p rect (already cut) with \p value; a colour
/// clear also records the full channel mask.
void recordLazyClear(SurfResStateMachine& machine, const SurfResRect& rect, const ClearValue& value, bool colour);

/// The step before a handler that needs the copy surface: a copy machine in
/// state 0 allocates it first. False when it could not: the handler then
/// ignores its event.
bool takeCopySurface(SurfResStateMachine& machine);

/// The context an event names, or an empty one (whose actions write
/// nothing) for an event sent without one.
const SurfaceAccessContext& pathAccessOf(const SurfResEventArgs& args);

/// The read flag of event 7: the reader overwrites the whole subresource,
/// so its old contents are not needed.
inline bool wholeOverwrite(const SurfResEventArgs& args) { return args.readFlag != 0; }

/// A hook entry (state entered or left) that does nothing.
void ignorePathHook(SurfResStateMachine& machine, const SurfResEventArgs& args);

} // namespace qa
