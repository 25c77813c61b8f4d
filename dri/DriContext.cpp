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
#include <cstring>
#include <new>
#include <type_traits>

namespace qa::dri {
namespace {

// Context attributes: the loader's pairs.
enum : uint32_t {
  // These numbers are the first word of each pair; the second word is the value.
  AttributeMajorVersion = 0,
  AttributeMinorVersion = 1,
  AttributeFlags = 2,
  AttributeResetStrategy = 3,
};

constexpr uint32_t kFlagDebug = 0x1;
constexpr uint32_t kFlagForwardCompatible = 0x2;
constexpr uint32_t kFlagRobustAccess = 0x4;
// Tested as a bit, not compared as a whole: values 1 and 3 both ask for it, 0 does not.
constexpr uint32_t kResetLoseContext = 0x1;

/// Where each API starts before the attributes are read.
struct ApiDefaults {
  // Attributes can replace major and minor, but profile is fixed by the API number alone.
  int32_t major;
  int32_t minor;
  int32_t profile;
};

// Indexed directly by the loader's api number, so the order of the rows is part of the interface.
// Entries 2 and 4 share a profile and differ only in the version they start from.
constexpr ApiDefaults kApiDefaults[] = {
    {1, 0, ProfileCompatibility},  // 0 desktop compatibility
    {1, 1, ProfileGles1},          // 1 OpenGL ES 1
    {2, 0, ProfileGles2},          // 2 OpenGL ES 2
    {1, 0, ProfileCore},           // 3 desktop core
    {3, 0, ProfileGles2},          // 4 OpenGL ES 3
};
// Follows the table's length: five rows accept api 0 to 4.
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
  // Same order as the sources in desktopPlatformTable, so that copy i and glapiTables[i] belong
  // together. The stored addresses point into the context itself, which holds because a DriContext
  // cannot be copied.
  DispatchTable* copies[kDesktopGlapiTables] = {ctx->execTable, ctx->saveTable,
                                                ctx->compileExecTable};
  for (uint32_t i = 0; i < kDesktopGlapiTables; ++i)
    if (copies[i]) copies[i]->glapiTableRef = &context.glapiTables[i];
}

static_assert(std::is_trivially_copyable_v<std::thread::id>,
              "the thread list copies its ids bytewise");

// Fills a context the caller has just allocated. A failure may leave it partly built, with a
// screen or a GL context already set; the caller's dropped reference then runs the destructor,
// which cleans up whatever is there.
bool createDriContext(DriContext& context, DriScreenHandle* screenHandle, int api,
                      DriContextHandle* shareHandle, unsigned int count,
                      const uint32_t* attributes, unsigned int& error, void* loaderPrivate) {
  // parseContextAttributes judges success by this variable, so it has to hold success before that
  // call.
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
  // Stored before the share step because checkShareContext compares the two contexts' screens
  // through this member.
  context.screen = screen;
  context.loaderPrivate = loaderPrivate;
  ContextVersion version = {};
  if (!parseContextAttributes(api, count, attributes, error, version)) return false;
  // OpenGL ES 3 stops at 3.1 here: a resolved 3.1 goes on, a resolved 3.2 is refused before any GL
  // context is built.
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
    ContextRef share = findContext(shareHandle);
    // A share context that stands on the dummy GL context is accepted without joining any object
    // tables. Any other one must pass checkShareContext, which does the joining itself.
    if (!share || (share->glContext != driverState().dummyContext &&
                   !checkShareContext(context, *share))) {
      error = DriContextErrorRefused;
      return false;
    }
  }
  linkGlapiTableRefs(context);
  // Listing comes last, so findContext cannot hand out a half-built context. The list's own
  // reference is what keeps the context alive once the creator's is dropped.
  addRegistryEntry(screen->contexts, context);
  error = DriContextErrorSuccess;
  return true;
}

}  // namespace

DriContext::~DriContext() {
  // The thread must move to the dummy context before the GL context is destroyed, or it would be
  // left with a dangling current pointer.
  if (glContext && getCurrentGlContext() == glContext) {
    makeDummyContextCurrent();
    drawDrawable.reset();
    readDrawable.reset();
  }
  // Null when creation failed early or after detachForUnload, in which case there is nothing to
  // destroy. The screen reference is dropped only after this.
  if (glContext) destroyGlContext(glContext);
  glContext = nullptr;
  currentThreads.clear();
  readDrawable.reset();
  drawDrawable.reset();
  screen.reset();
}

ThreadList::~ThreadList() { std::free(ids_); }

bool ThreadList::reserve(size_t count) {
  if (count <= capacity_) return true;
  // Keeps the byte count in the malloc below from wrapping to a small size.
  if (count > SIZE_MAX / sizeof(std::thread::id)) return false;
  auto* grown = static_cast<std::thread::id*>(std::malloc(count * sizeof(std::thread::id)));
  if (!grown) return false;
  // Skipped for an empty list, whose ids_ may still be null. The old block is freed only after the
  // copy, so a failed malloc loses nothing.
  if (size_) std::memcpy(static_cast<void*>(grown), ids_, size_ * sizeof(std::thread::id));
  std::free(ids_);
  ids_ = grown;
  capacity_ = count;
  return true;
}

// Without reserved room the id is silently dropped. Duplicates are not checked either; makeCurrent
// removes the thread first to keep each id single.
void ThreadList::push(std::thread::id thread) {
  if (size_ < capacity_) ids_[size_++] = thread;
}

bool ThreadList::remove(std::thread::id thread) {
  for (size_t i = 0; i < size_; ++i) {
    if (ids_[i] != thread) continue;
    // Closes the gap and keeps the order: removing B from A, B, C moves C to slot 1 and leaves
    // size 2. Capacity stays, so a following push has room.
    for (size_t j = i + 1; j < size_; ++j) ids_[j - 1] = ids_[j];
    --size_;
    return true;
  }
  return false;
}

bool ThreadList::contains(std::thread::id thread) const {
  for (size_t i = 0; i < size_; ++i)
    if (ids_[i] == thread) return true;
  return false;
}

void ContextList::add(DriContext& context) {
  ContextLink& link = context.links[registry_];
  // Returning before retain() matters: a second add would otherwise take a reference that no
  // take() gives back, and would break the chain.
  if (link.listed) return;
  context.retain();
  link = {tail_, nullptr, true};
  if (tail_)
    tail_->links[registry_].next = &context;
  else
    head_ = &context;
  tail_ = &context;
}

ContextRef ContextList::take(DriContext* context) {
  // The address is looked up before its link is read, so a context that is not on this list is
  // never unlinked from it.
  if (!context || find(context) != context) return nullptr;
  ContextLink& link = context->links[registry_];
  if (link.prev)
    link.prev->links[registry_].next = link.next;
  else
    head_ = link.next;
  if (link.next)
    link.next->links[registry_].prev = link.prev;
  else
    tail_ = link.prev;
  // Clearing the link lets the context be added again. A caller walking the list must fetch next()
  // before it takes the current entry.
  link = {};
  return ContextRef::adopt(context);
}

ContextRef ContextList::takeFirst() { return take(head_); }

DriContext* ContextList::find(const void* address) const {
  for (DriContext* context = head_; context; context = context->links[registry_].next)
    if (context == address) return context;
  return nullptr;
}

DriContext* ContextList::next(const DriContext* context) const {
  return context->links[registry_].next;
}

void ContextList::clear() {
  // Each pass drops its reference at the end of the body, which may delete that context; the next
  // pass starts again from head_.
  while (ContextRef context = takeFirst()) {
  }
}

void DriContext::release() {
  // Acquire-release ordering makes the other threads' earlier writes visible to the thread that
  // runs the destructor.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void DriContext::detachForUnload() {
  glContext = nullptr;
  // Both pointers may name the same drawable, which then gets the call twice.
  for (DriDrawable* drawable : {drawDrawable.get(), readDrawable.get()})
    if (drawable) drawable->forgetGlSide();
}

DriContext* ownerOf(GlContext* ctx) {
  return ctx && ctx->driContext ? static_cast<DriContext*>(ctx->driContext) : nullptr;
}

ContextRef findContext(DriContextHandle* handle) {
  DriverState& state = driverState();
  // Held across both the search and the retain, so no other thread can drop the list's reference
  // between finding the context and counting it.
  std::lock_guard<std::mutex> lock(state.registryMutex);
  for (auto& [address, screen] : state.screenMap)
    if (DriContext* context = screen->contexts.find(handle)) return ContextRef::retain(context);
  // Destroyed by the loader but still current on some thread.
  return ContextRef::retain(state.boundContexts.find(handle));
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
    // Pair i sits at words 2i and 2i+1, so pair 1 is words 2 and 3. With count 0 the array is not
    // read and may be null.
    const uint32_t attribute = attributes[2 * i];
    const uint32_t value = attributes[2 * i + 1];
    switch (attribute) {
      case AttributeMajorVersion: major = int32_t(value); break;
      case AttributeMinorVersion: minor = int32_t(value); break;
      case AttributeFlags:
        // A repeated flags pair replaces all three settings, while a reset strategy, once asked
        // for, is not cleared by a later pair.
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
  // An explicit request for OpenGL ES 1.0 is raised to 1.1, the version this API starts from.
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
  // The joining context must be idle or current on the calling thread alone, so that its object
  // tables are not swapped while another thread uses them. A context still being created has an
  // empty list and passes.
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
  // Adopts the creator's reference, dropped on return. After success the screen's list still holds
  // one, so the returned handle stays valid; after failure this was the last and the context is
  // destroyed.
  ContextRef context = ContextRef::adopt(new (std::nothrow) DriContext);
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
  // No pairs are passed, so the API's starting version is what gets resolved: api 4 asks for 3.0.
  return createContextAttribs(screen, api, config, shared, 0, nullptr, &error, loaderPrivate);
}

DriContextHandle* createNewContext(DriScreenHandle* screen, const DriConfigHandle* config,
                                   DriContextHandle* shared, void* loaderPrivate) {
  return createNewContextForAPI(screen, 0, config, shared, loaderPrivate);
}

void destroyContext(DriContextHandle* handle) {
  ContextRef context = findContext(handle);
  // Gives up the screen list's reference only. A context still current on some thread lives on
  // through the bound-context list until loseCurrent takes it off there.
  if (context && context->screen) takeRegistryEntry(context->screen->contexts, context.get());
}

}  // namespace qa::dri
