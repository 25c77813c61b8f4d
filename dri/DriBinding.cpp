// The thread's binding of a DRI context: make-current and lose-current,
// the drawables a context is bound to, and the platform table each
// make-current installs.
#include "core/context/CurrentContext.h"
#include "core/context/DrawableBinding.h"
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

#include <mutex>
#include <thread>

namespace qa::dri {
namespace {

uint64_t* platformTableOf(DriContext& context) {
  const ContextVersion& version = context.glContext->version;
  if (version.gles1) return gles1PlatformTable(context);
  if (version.gles2OrLater) return gles2PlatformTable(context);
  return desktopPlatformTable(context);
}

// The single platform table of a GLES context, built from its current table
// (the debug wrappers for a debug context).
uint64_t* glesPlatformTable(DriContext& context, PlatformTableKind kind) {
  GlContext* ctx = context.glContext;
  if (!ctx->dispatch) return nullptr;
  return context.screen->glapiTableCache.tableFor(kind, *ctx->dispatch, glapiPlatform());
}

}  // namespace

DriContext* currentDriContext() { return static_cast<DriContext*>(getCurrentDriContext()); }

uint64_t* desktopPlatformTable(DriContext& context) {
  const GlapiPlatform& platform = glapiPlatform();
  GlContext* ctx = context.glContext;
  const DispatchTable* sources[kDesktopGlapiTables] = {ctx->execTable, ctx->saveTable,
                                                       ctx->compileExecTable};
  const PlatformTableKind kinds[kDesktopGlapiTables] = {PlatformTableExec, PlatformTableSave,
                                                        PlatformTableCompileExec};
  for (uint32_t i = 0; i < kDesktopGlapiTables; ++i) {
    if (context.glapiTables[i]) continue;
    if (!sources[i]) return nullptr;
    context.glapiTables[i] = context.screen->glapiTableCache.tableFor(kinds[i], *sources[i],
                                                                      platform);
    if (!context.glapiTables[i]) return nullptr;
  }
  return context.glapiTables[0];
}

uint64_t* gles1PlatformTable(DriContext& context) {
  return glesPlatformTable(context, PlatformTableGles1);
}

uint64_t* gles2PlatformTable(DriContext& context) {
  return glesPlatformTable(context, PlatformTableGles2);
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

// Room for the calling thread in the context's thread list; the caller
// holds the context's binding lock.
static bool reserveThreadSlot(DriContext& context) {
  ThreadList& threads = context.currentThreads;
  return threads.contains(std::this_thread::get_id()) || threads.reserve(threads.size() + 1);
}

uint64_t* prepareBinding(DriContext& context) {
  std::lock_guard<std::mutex> lock(context.bindingMutex);
  if (!reserveThreadSlot(context)) return nullptr;
  return platformTableOf(context);
}

bool makeCurrent(DriContext& context, DriDrawableHandle* drawHandle,
                 DriDrawableHandle* readHandle, uint64_t* table) {
  std::lock_guard<std::mutex> lock(context.bindingMutex);
  // Another thread binding the context since prepareBinding may have taken
  // the room it made.
  if (!reserveThreadSlot(context)) return false;
  std::shared_ptr<DriDrawable> draw;
  std::shared_ptr<DriDrawable> read;
  if (!resolveDrawables(context, drawHandle, readHandle, draw, read)) return false;
  const bool hadDrawables = context.drawDrawable || context.readDrawable;
  const bool samePair = context.drawDrawable == draw && context.readDrawable == read;
  if (hadDrawables && !samePair && !unbindContextDrawables(context.glContext)) return false;

  addRegistryEntry(driverState().boundContexts, context);
  context.drawDrawable = draw;
  context.readDrawable = read;
  const std::thread::id self = std::this_thread::get_id();
  context.currentThreads.remove(self);
  context.currentThreads.push(self);
  setCurrentGlContext(context.glContext);
  glapiPlatform().setDispatch(table);
  bindContextDrawables(context.glContext, draw->glSide(), read->glSide(), true);
  return true;
}

bool loseCurrent(DriContext& context) {
  std::lock_guard<std::mutex> lock(context.bindingMutex);
  const std::thread::id self = std::this_thread::get_id();
  if (!context.currentThreads.remove(self)) return true;
  if (currentDriContext() == &context) {
    makeDummyContextCurrent();
    releaseGlapiDispatch();
  }
  if (!context.currentThreads.empty()) return true;
  if (!unbindContextDrawables(context.glContext)) return false;
  context.drawDrawable.reset();
  context.readDrawable.reset();
  takeRegistryEntry(driverState().boundContexts, &context);
  return true;
}

int bindContext(DriContextHandle* handle, DriDrawableHandle* drawHandle,
                DriDrawableHandle* readHandle) {
  ContextRef context = findContext(handle);
  if (!context) return 0;
  // Whatever can run out of memory comes first: such a failure leaves the
  // thread's binding as it was.
  uint64_t* table = prepareBinding(*context);
  if (!table) return 0;
  // The thread gives up its previous context first, even when the new
  // binding then fails (an unknown draw drawable, say). The two contexts'
  // binding locks are taken one after the other, never together.
  DriContext* previous = currentDriContext();
  if (previous && previous != context.get()) loseCurrent(*previous);
  return makeCurrent(*context, drawHandle, readHandle, table) ? 1 : 0;
}

void notifyDrawableFlushed(GlContext* ctx) {
  if (ctx && ctx->drawDrawable) notifyFrontRendering(*ctx->drawDrawable);
}

int unbindContext(DriContextHandle* handle) {
  ContextRef context = findContext(handle);
  if (!context) return 0;
  return loseCurrent(*context) ? 1 : 0;
}

}  // namespace qa::dri
