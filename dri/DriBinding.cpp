// The thread's binding of a DRI context: make-current and lose-current,
// the drawables a context is bound to, and the platform table each
// make-current installs.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/GlapiRegistration.h"
#include "dri/DriContext.h"
#include "dri/DriDrawable.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriScreen.h"
#include "dri/DriverState.h"
#include "dri/GlapiBinding.h"
#include "dri/WinsysDrawable.h"

#include <algorithm>

namespace qa::dri {
namespace {

// The GL side of binding drawables to a context: the context renders into
// and reads from the window-system drawables. A context inside
// glBegin/glEnd cannot give up its drawables.
bool unbindContextDrawables(GlContext* ctx) {
  if (!ctx) return true;
  if (ctx->flags & kContextFlagInsideBeginEnd) return false;
  flushContextRendering(ctx, kFlushContextReleased);
  releaseHardwareContextCurrent(ctx);
  ctx->drawDrawable = nullptr;
  ctx->readDrawable = nullptr;
  return true;
}

void bindContextDrawables(GlContext* ctx, WinsysDrawable* draw, WinsysDrawable* read) {
  ctx->drawDrawable = draw;
  ctx->readDrawable = read;
  makeHardwareContextCurrent(ctx);
  ctx->flags |= kContextFlagRevalidateDrawable;
}

void removeThread(std::vector<std::thread::id>& threads, std::thread::id thread) {
  threads.erase(std::remove(threads.begin(), threads.end(), thread), threads.end());
}

bool listsThread(const std::vector<std::thread::id>& threads, std::thread::id thread) {
  return std::find(threads.begin(), threads.end(), thread) != threads.end();
}

bool registerDispatch(DriContext& context) {
  const ContextVersion& version = context.glContext->version;
  if (version.gles1) return registerGles1Dispatch(context);
  if (version.gles2OrLater) return registerGles2Dispatch(context);
  return registerDesktopDispatch(context);
}

// The single platform table of a GLES context, built from its current table
// (the debug wrappers for a debug context).
bool registerGlesDispatch(DriContext& context, PlatformTableKind kind) {
  const GlapiPlatform& platform = glapiPlatform();
  GlContext* ctx = context.glContext;
  if (!ctx->dispatch) return false;
  uint64_t* table = context.screen->glapiTableCache.tableFor(kind, *ctx->dispatch, platform);
  if (!table) return false;
  platform.setDispatch(table);
  return true;
}

}  // namespace

DriContext* currentDriContext() { return static_cast<DriContext*>(getCurrentDriContext()); }

bool registerDesktopDispatch(DriContext& context) {
  const GlapiPlatform& platform = glapiPlatform();
  GlContext* ctx = context.glContext;
  const DispatchTable* sources[kDesktopGlapiTables] = {ctx->execTable, ctx->saveTable,
                                                       ctx->compileExecTable};
  const PlatformTableKind kinds[kDesktopGlapiTables] = {PlatformTableExec, PlatformTableSave,
                                                        PlatformTableCompileExec};
  for (uint32_t i = 0; i < kDesktopGlapiTables; ++i) {
    if (context.glapiTables[i]) continue;
    if (!sources[i]) return false;
    context.glapiTables[i] = context.screen->glapiTableCache.tableFor(kinds[i], *sources[i],
                                                                      platform);
    if (!context.glapiTables[i]) return false;
  }
  platform.setDispatch(context.glapiTables[0]);
  return true;
}

bool registerGles1Dispatch(DriContext& context) {
  return registerGlesDispatch(context, PlatformTableGles1);
}

bool registerGles2Dispatch(DriContext& context) {
  return registerGlesDispatch(context, PlatformTableGles2);
}

// The drawables a make-current binds: both null handles mean the screen's
// own drawable; an unknown read handle reads from the draw drawable.
static bool resolveDrawables(DriContext& context, DriDrawableHandle* drawHandle,
                             DriDrawableHandle* readHandle, std::shared_ptr<DriDrawable>& draw,
                             std::shared_ptr<DriDrawable>& read) {
  DriScreen& screen = *context.screen;
  read = screen.findDrawable(readHandle);
  draw = !drawHandle && !readHandle ? screen.ownDrawable() : screen.findDrawable(drawHandle);
  if (!draw) return false;
  if (!read) read = draw;
  return true;
}

bool makeCurrent(DriContext& context, DriDrawableHandle* drawHandle,
                 DriDrawableHandle* readHandle) {
  std::shared_ptr<DriDrawable> draw;
  std::shared_ptr<DriDrawable> read;
  if (!resolveDrawables(context, drawHandle, readHandle, draw, read)) return false;
  const bool hadDrawables = context.drawDrawable || context.readDrawable;
  const bool samePair = context.drawDrawable == draw && context.readDrawable == read;
  if (hadDrawables && !samePair && !unbindContextDrawables(context.glContext)) return false;

  DriverState& state = driverState();
  addRegistryEntry(state.boundContextMap, &context, context.sharedSelf());
  context.drawDrawable = draw;
  context.readDrawable = read;
  const std::thread::id self = std::this_thread::get_id();
  removeThread(context.currentThreads, self);
  context.currentThreads.push_back(self);
  setCurrentGlContext(context.glContext);
  if (registerDispatch(context)) {
    bindContextDrawables(context.glContext, draw->glSide(), read->glSide());
    return true;
  }

  context.currentThreads.pop_back();
  // The drawables may go with these references: the GL context must not
  // keep their GL sides.
  context.glContext->drawDrawable = nullptr;
  context.glContext->readDrawable = nullptr;
  context.drawDrawable.reset();
  context.readDrawable.reset();
  makeDummyContextCurrent();
  // Last: this may drop the context's last reference.
  if (context.currentThreads.empty()) takeRegistryEntry(state.boundContextMap, &context);
  return false;
}

bool loseCurrent(DriContext& context) {
  const std::thread::id self = std::this_thread::get_id();
  if (!listsThread(context.currentThreads, self)) return true;
  removeThread(context.currentThreads, self);
  if (currentDriContext() == &context) {
    makeDummyContextCurrent();
    releaseGlapiDispatch();
  }
  if (!context.currentThreads.empty()) return true;
  if (!unbindContextDrawables(context.glContext)) return false;
  context.drawDrawable.reset();
  context.readDrawable.reset();
  takeRegistryEntry(driverState().boundContextMap, &context);
  return true;
}

int bindContext(DriContextHandle* handle, DriDrawableHandle* drawHandle,
                DriDrawableHandle* readHandle) {
  std::shared_ptr<DriContext> context = findContext(handle);
  if (!context) return 0;
  // The thread gives up its previous context first, even when the new
  // binding then fails (an unknown draw drawable, say).
  DriContext* previous = currentDriContext();
  if (previous && previous != context.get()) loseCurrent(*previous);
  return makeCurrent(*context, drawHandle, readHandle) ? 1 : 0;
}

void notifyDrawableFlushed(GlContext* ctx) {
  if (ctx && ctx->drawDrawable) notifyFrontRendering(*ctx->drawDrawable);
}

int unbindContext(DriContextHandle* handle) {
  std::shared_ptr<DriContext> context = findContext(handle);
  if (!context) return 0;
  return loseCurrent(*context) ? 1 : 0;
}

}  // namespace qa::dri
