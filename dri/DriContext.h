// A DRI context: the loader's handle on one GL context, the drawables it is
// bound to and the threads it is current on. The screen's context map owns
// it until destroyContext; the bound-context map keeps it alive while it is
// current anywhere.
#pragma once

#include "platform/interface/DriInterface.h"

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace qa {

struct ContextVersion;
struct GlContext;

/// The GL context's view of the DRI context that owns it.
struct DriContext {};

}  // namespace qa

namespace qa::dri {

class DriDrawable;
class DriScreen;

/// Platform tables a desktop context installs: execution, and the two
/// display-list copies.
constexpr uint32_t kDesktopGlapiTables = 3;

class DriContext : public ::qa::DriContext, public std::enable_shared_from_this<DriContext> {
 public:
  DriContext() = default;
  DriContext(const DriContext&) = delete;
  DriContext& operator=(const DriContext&) = delete;
  /// Leaves current on the calling thread when it is current there, then
  /// destroys the GL context.
  ~DriContext();

  /// At unload, for a context whose screen is gone: forgets the GL context
  /// without destroying it and marks both bound drawables uninitialised.
  void detachForUnload();

  /// A shared reference to this context; the process is ended when the
  /// context is already being destroyed.
  std::shared_ptr<DriContext> sharedSelf();

  DriContextHandle* handle() { return reinterpret_cast<DriContextHandle*>(this); }

  std::shared_ptr<DriScreen> screen;
  void* loaderPrivate = nullptr;
  std::shared_ptr<DriDrawable> drawDrawable;
  std::shared_ptr<DriDrawable> readDrawable;
  /// Owned; null until creation succeeded.
  GlContext* glContext = nullptr;
  /// The threads the context is current on, each once.
  std::vector<std::thread::id> currentThreads;
  /// The platform tables of the context's own copies (desktop contexts);
  /// their glapiTableRef points here. The screen's cache owns the tables.
  uint64_t* glapiTables[kDesktopGlapiTables] = {};
};

/// The DRI context that owns a GL context; null for the dummy context.
DriContext* ownerOf(GlContext* ctx);

/// The registered context behind a loader handle, on any screen.
std::shared_ptr<DriContext> findContext(DriContextHandle* handle);

/// Reads the loader's attribute pairs into version; false with the error
/// code written when a pair or the resolved version is refused.
bool parseContextAttributes(int api, unsigned int count, const uint32_t* attributes,
                            unsigned int& error, ContextVersion& version);

/// Whether context may share share's objects; on success it does.
bool checkShareContext(DriContext& context, DriContext& share);

// Current context and binding.

/// The calling thread's current DRI context, or null.
DriContext* currentDriContext();

/// Binds context and its drawables on the calling thread and installs its
/// platform table.
bool makeCurrent(DriContext& context, DriDrawableHandle* draw, DriDrawableHandle* read);

/// Releases the calling thread's binding of context.
bool loseCurrent(DriContext& context);

/// After a flush of ctx's rendering: when ctx draws into a window, lets the
/// window show pending front-buffer rendering.
void notifyDrawableFlushed(GlContext* ctx);

/// Registration with the platform dispatch layer, by the context's API.
bool registerDesktopDispatch(DriContext& context);
bool registerGles1Dispatch(DriContext& context);
bool registerGles2Dispatch(DriContext& context);

}  // namespace qa::dri
