// DRI contexts: the loader's request checked in a fixed order, the GL
// context built and joined to a share context, registration with the
// screen, and destruction.
#include "dri/DriContext.h"

#include "core/context/ContextCreation.h"
#include "core/context/ContextSharing.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/dispatch/DispatchTable.h"
#include "dri/DriDrawable.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriScreen.h"
#include "dri/DriverState.h"
#include "dri/ScreenDevice.h"

#include <cstdlib>
#include <new>

namespace qa::dri {
namespace {

// Context attributes: the loader's pairs.
enum : uint32_t {
  AttributeMajorVersion = 0,
  AttributeMinorVersion = 1,
  AttributeFlags = 2,
  AttributeResetStrategy = 3,
};

constexpr uint32_t kFlagDebug = 0x1;
constexpr uint32_t kFlagForwardCompatible = 0x2;
constexpr uint32_t kFlagRobustAccess = 0x4;
constexpr uint32_t kResetLoseContext = 0x1;

/// Where each API starts before the attributes are read.
struct ApiDefaults {
  int32_t major;
  int32_t minor;
  int32_t profile;
};

constexpr ApiDefaults kApiDefaults[] = {
    {1, 0, ProfileCompatibility},  // 0 desktop compatibility
    {1, 1, ProfileGles1},          // 1 OpenGL ES 1
    {2, 0, ProfileGles2},          // 2 OpenGL ES 2
    {1, 0, ProfileCore},           // 3 desktop core
    {3, 0, ProfileGles2},          // 4 OpenGL ES 3
};
constexpr int kApiCount = int(sizeof(kApiDefaults) / sizeof(kApiDefaults[0]));

struct RequestFlags {
  bool debug = false;
  bool forwardCompatible = false;
  bool robustAccess = false;
  bool loseOnReset = false;
};

// Points each desktop copy's platform-table reference at the context's own
// variable for it, so that a table registered later is seen.
void linkGlapiTableRefs(DriContext& context) {
  GlContext* ctx = context.glContext;
  DispatchTable* copies[kDesktopGlapiTables] = {ctx->execTable, ctx->saveTable,
                                                ctx->compileExecTable};
  for (uint32_t i = 0; i < kDesktopGlapiTables; ++i)
    if (copies[i]) copies[i]->glapiTableRef = &context.glapiTables[i];
}

bool createDriContext(DriContext& context, DriScreenHandle* screenHandle, int api,
                      DriContextHandle* shareHandle, unsigned int count,
                      const uint32_t* attributes, unsigned int& error, void* loaderPrivate) {
  error = DriContextErrorSuccess;
  std::shared_ptr<DriScreen> screen = findScreen(screenHandle);
  if (!screen) {
    error = DriContextErrorRefused;
    return false;
  }
  if (api < 0 || api >= kApiCount) {
    error = DriContextErrorBadApi;
    return false;
  }
  context.screen = screen;
  context.loaderPrivate = loaderPrivate;
  ContextVersion version = {};
  if (!parseContextAttributes(api, count, attributes, error, version)) return false;
  if (version.gles && getContextMajorVersion(version) == 3 && getContextMinorVersion(version) > 1) {
    error = DriContextErrorBadVersion;
    return false;
  }
  GlContextOwner owner = {&context, screen->device, screen->kernelDevice(),
                          {screen->device->cacheLoad, screen->device->cacheStore}};
  context.glContext = createGlContext(owner, &version);
  if (!context.glContext) {
    error = DriContextErrorNoMemory;
    return false;
  }
  if (shareHandle) {
    std::shared_ptr<DriContext> share = findContext(shareHandle);
    if (!share || (share->glContext != driverState().dummyContext &&
                   !checkShareContext(context, *share))) {
      error = DriContextErrorRefused;
      return false;
    }
  }
  linkGlapiTableRefs(context);
  addRegistryEntry(screen->contexts, &context, context.sharedSelf());
  error = DriContextErrorSuccess;
  return true;
}

}  // namespace

DriContext::~DriContext() {
  if (glContext && getCurrentGlContext() == glContext) {
    makeDummyContextCurrent();
    drawDrawable.reset();
    readDrawable.reset();
  }
  if (glContext) destroyGlContext(glContext);
  glContext = nullptr;
  currentThreads.clear();
  readDrawable.reset();
  drawDrawable.reset();
  screen.reset();
}

void DriContext::detachForUnload() {
  glContext = nullptr;
  for (DriDrawable* drawable : {drawDrawable.get(), readDrawable.get()})
    if (drawable) drawable->forgetGlSide();
}

std::shared_ptr<DriContext> DriContext::sharedSelf() {
  std::shared_ptr<DriContext> self = weak_from_this().lock();
  if (!self) std::abort();
  return self;
}

DriContext* ownerOf(GlContext* ctx) {
  return ctx && ctx->driContext ? static_cast<DriContext*>(ctx->driContext) : nullptr;
}

std::shared_ptr<DriContext> findContext(DriContextHandle* handle) {
  auto* key = reinterpret_cast<DriContext*>(handle);
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.registryMutex);
  for (auto& [address, screen] : state.screenMap) {
    auto it = screen->contexts.find(key);
    if (it != screen->contexts.end()) return it->second;
  }
  // Destroyed by the loader but still current on some thread.
  auto bound = state.boundContextMap.find(key);
  return bound == state.boundContextMap.end() ? nullptr : bound->second;
}

bool parseContextAttributes(int api, unsigned int count, const uint32_t* attributes,
                            unsigned int& error, ContextVersion& version) {
  if (api < 0 || api >= kApiCount) {
    error = DriContextErrorBadApi;
    return false;
  }
  int32_t major = kApiDefaults[api].major;
  int32_t minor = kApiDefaults[api].minor;
  RequestFlags flags;
  for (unsigned int i = 0; i < count; ++i) {
    const uint32_t attribute = attributes[2 * i];
    const uint32_t value = attributes[2 * i + 1];
    switch (attribute) {
      case AttributeMajorVersion: major = int32_t(value); break;
      case AttributeMinorVersion: minor = int32_t(value); break;
      case AttributeFlags:
        flags.debug = value & kFlagDebug;
        flags.forwardCompatible = value & kFlagForwardCompatible;
        flags.robustAccess = value & kFlagRobustAccess;
        break;
      case AttributeResetStrategy:
        if (value & kResetLoseContext) flags.loseOnReset = true;
        break;
      default: error = DriContextErrorUnknownAttribute; return false;
    }
  }
  if (api == 1 && major == 1 && minor == 0) minor = 1;
  switch (resolveContextVersion(version, major, minor, kApiDefaults[api].profile,
                                flags.forwardCompatible, flags.debug)) {
    case VersionResolved: break;
    case VersionBadApi: error = DriContextErrorBadApi; break;
    default: error = DriContextErrorBadVersion; break;
  }
  setContextRobustnessFlags(version, flags.robustAccess, flags.loseOnReset);
  return error == DriContextErrorSuccess;
}

bool checkShareContext(DriContext& context, DriContext& share) {
  if (context.screen->screenNumber != share.screen->screenNumber) return false;
  const std::thread::id self = std::this_thread::get_id();
  const auto& threads = context.currentThreads;
  const bool currentHereOnly = threads.size() == 1 && threads[0] == self &&
                               getCurrentGlContext() == context.glContext;
  if (!threads.empty() && !currentHereOnly) return false;
  if (context.glContext->screenDevice != share.glContext->screenDevice) return false;
  return shareObjectTables(share.glContext, context.glContext) == ShareDone;
}

DriContextHandle* createContextAttribs(DriScreenHandle* screen, int api, const DriConfigHandle*,
                                       DriContextHandle* shared, unsigned int count,
                                       const uint32_t* attributes, unsigned int* errorOut,
                                       void* loaderPrivate) {
  unsigned int error = DriContextErrorSuccess;
  std::shared_ptr<DriContext> context(new (std::nothrow) DriContext);
  DriContextHandle* result = nullptr;
  if (!context)
    error = DriContextErrorNoMemory;
  else if (createDriContext(*context, screen, api, shared, count, attributes, error,
                            loaderPrivate))
    result = context->handle();
  if (errorOut) *errorOut = error;
  return result;
}

DriContextHandle* createNewContextForAPI(DriScreenHandle* screen, int api,
                                         const DriConfigHandle* config, DriContextHandle* shared,
                                         void* loaderPrivate) {
  unsigned int error = 0;
  return createContextAttribs(screen, api, config, shared, 0, nullptr, &error, loaderPrivate);
}

DriContextHandle* createNewContext(DriScreenHandle* screen, const DriConfigHandle* config,
                                   DriContextHandle* shared, void* loaderPrivate) {
  return createNewContextForAPI(screen, 0, config, shared, loaderPrivate);
}

void destroyContext(DriContextHandle* handle) {
  std::shared_ptr<DriContext> context = findContext(handle);
  if (context && context->screen) takeRegistryEntry(context->screen->contexts, context.get());
}

}  // namespace qa::dri
