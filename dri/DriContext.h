// A DRI context: the loader's handle on one GL context, the drawables it is
// bound to and the threads it is current on. Its lifetime is an intrusive
// reference count: the screen's context list holds one reference until
// destroyContext, the bound-context list one while it is current anywhere.
// Nothing on the paths that create, bind or destroy a context allocates in a
// form that cannot report failure.
#pragma once

#include "platform/interface/DriInterface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace qa {

struct ContextVersion;
struct GlContext;

/// The GL context's view of the DRI context that owns it.
struct DriContext {};

}  // namespace qa

namespace qa::dri {

class DriContext;
class DriDrawable;
class DriScreen;

/// Platform tables a desktop context installs: execution, and the two
/// display-list copies.
constexpr uint32_t kDesktopGlapiTables = 3;

/// The threads a context is current on, each once. Its storage is
/// malloc'ed, so running out of memory is an answer, not the end of the
/// process: a binding reserves its slot before it changes anything.
class ThreadList {
 public:
  ThreadList() = default;
  ThreadList(const ThreadList&) = delete;
  ThreadList& operator=(const ThreadList&) = delete;
  ~ThreadList();

  /// Makes room for count threads; false, the list untouched, when memory
  /// runs out.
  bool reserve(size_t count);
  /// Appends thread; the caller has reserved room for it.
  void push(std::thread::id thread);
  /// Takes thread out; false when it was not listed.
  bool remove(std::thread::id thread);
  bool contains(std::thread::id thread) const;
  void clear() { size_ = 0; }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::thread::id operator[](size_t i) const { return ids_[i]; }

 private:
  std::thread::id* ids_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

/// The lists a context can be on, one link each.
enum ContextRegistry : uint32_t {
  RegistryScreen = 0,  ///< the contexts of its screen
  RegistryBound = 1,   ///< the contexts current on some thread
  kContextRegistries = 2,
};

/// A context's place on one list.
struct ContextLink {
  DriContext* prev = nullptr;
  DriContext* next = nullptr;
  bool listed = false;
};

class DriContext : public ::qa::DriContext {
 public:
  DriContext() = default;
  DriContext(const DriContext&) = delete;
  DriContext& operator=(const DriContext&) = delete;

  /// At unload, for a context whose screen is gone: forgets the GL context
  /// without destroying it and marks both bound drawables uninitialised.
  void detachForUnload();

  /// Takes one more reference; the caller already holds one (directly or
  /// through a list, under the registry lock).
  void retain() { references_.fetch_add(1, std::memory_order_relaxed); }
  /// Drops one reference; the last one destroys the context.
  void release();

  DriContextHandle* handle() { return reinterpret_cast<DriContextHandle*>(this); }

  std::shared_ptr<DriScreen> screen;
  void* loaderPrivate = nullptr;
  /// Guards currentThreads, the two drawables and glapiTables while threads
  /// bind and release the context: a context may be current on several
  /// threads, and two of them may bind it at once. Held by one binding step
  /// at a time, never while another context's binding lock is taken.
  std::mutex bindingMutex;
  std::shared_ptr<DriDrawable> drawDrawable;
  std::shared_ptr<DriDrawable> readDrawable;
  /// Owned; null until creation succeeded.
  GlContext* glContext = nullptr;
  /// The threads the context is current on, each once.
  ThreadList currentThreads;
  /// The platform tables of the context's own copies (desktop contexts);
  /// their glapiTableRef points here. The screen's cache owns the tables.
  uint64_t* glapiTables[kDesktopGlapiTables] = {};
  /// Its places on the screen's and the bound-context lists; read and
  /// written under the registry lock.
  ContextLink links[kContextRegistries];

 private:
  /// Leaves current on the calling thread when it is current there, then
  /// destroys the GL context. Only the last release() runs it.
  ~DriContext();

  /// The creator's reference.
  std::atomic<uint32_t> references_{1};
};

/// One counted reference to a DriContext.
class ContextRef {
 public:
  ContextRef() = default;
  ContextRef(std::nullptr_t) {}
  ContextRef(const ContextRef& other) : context_(other.context_) {
    if (context_) context_->retain();
  }
  ContextRef(ContextRef&& other) noexcept : context_(other.context_) { other.context_ = nullptr; }
  ContextRef& operator=(ContextRef other) noexcept {
    std::swap(context_, other.context_);
    return *this;
  }
  ~ContextRef() { reset(); }

  /// Takes over a reference the caller holds (a new context's, a list's).
  static ContextRef adopt(DriContext* context) {
    ContextRef ref;
    ref.context_ = context;
    return ref;
  }
  /// Takes a new reference to a context known to be alive.
  static ContextRef retain(DriContext* context) {
    if (context) context->retain();
    return adopt(context);
  }

  void reset() {
    if (context_) context_->release();
    context_ = nullptr;
  }

  DriContext* get() const { return context_; }
  DriContext* operator->() const { return context_; }
  DriContext& operator*() const { return *context_; }
  explicit operator bool() const { return context_ != nullptr; }

 private:
  DriContext* context_ = nullptr;
};

/// A list of contexts threaded through one of their links: adding takes a
/// reference and never allocates. Guarded by the registry lock.
class ContextList {
 public:
  explicit ContextList(ContextRegistry registry) : registry_(registry) {}
  ContextList(const ContextList&) = delete;
  ContextList& operator=(const ContextList&) = delete;
  /// Drops the list's references.
  ~ContextList() { clear(); }

  /// Appends context with a reference of the list's own; a context
  /// already listed stays where it is.
  void add(DriContext& context);
  /// Takes context out and hands the list's reference to the caller, who
  /// drops it after the registry lock is released; empty when it was not
  /// listed here.
  ContextRef take(DriContext* context);
  /// Takes the first context out, as take() does; empty for an empty list.
  ContextRef takeFirst();
  /// The listed context at this address, or null: unknown handles are
  /// compared, never dereferenced.
  DriContext* find(const void* address) const;
  /// Drops every reference of the list.
  void clear();

  bool empty() const { return head_ == nullptr; }
  /// The listed contexts in the order they were added.
  DriContext* first() const { return head_; }
  DriContext* next(const DriContext* context) const;

 private:
  ContextRegistry registry_;
  DriContext* head_ = nullptr;
  DriContext* tail_ = nullptr;
};

/// The DRI context that owns a GL context; null for the dummy context.
DriContext* ownerOf(GlContext* ctx);

/// The registered context behind a loader handle, on any screen.
ContextRef findContext(DriContextHandle* handle);

/// Reads the loader's attribute pairs into version; false with the error
/// code written when a pair or the resolved version is refused.
bool parseContextAttributes(int api, unsigned int count, const uint32_t* attributes,
                            unsigned int& error, ContextVersion& version);

/// Whether context may share share's objects; on success it does.
bool checkShareContext(DriContext& context, DriContext& share);

// Current context and binding.

/// The calling thread's current DRI context, or null.
DriContext* currentDriContext();

/// Makes what binding context on the calling thread needs: a slot in its
/// thread list and its platform tables. The platform table to install, or
/// null, nothing changed, when memory runs out. Each of the binding steps
/// here takes the context's binding lock for its own length.
uint64_t* prepareBinding(DriContext& context);

/// Binds context and its drawables on the calling thread and installs
/// table, which prepareBinding answered; false, nothing changed, when the
/// drawables are unknown or the room prepareBinding made went to another
/// thread and memory runs out.
bool makeCurrent(DriContext& context, DriDrawableHandle* draw, DriDrawableHandle* read,
                 uint64_t* table);

/// Releases the calling thread's binding of context.
bool loseCurrent(DriContext& context);

/// After a flush of ctx's rendering: when ctx draws into a window, lets the
/// window show pending front-buffer rendering.
void notifyDrawableFlushed(GlContext* ctx);

/// The platform table a bind of context installs, by the context's API,
/// built into the screen's cache when first needed; null when it cannot be
/// built.
uint64_t* desktopPlatformTable(DriContext& context);
uint64_t* gles1PlatformTable(DriContext& context);
uint64_t* gles2PlatformTable(DriContext& context);

}  // namespace qa::dri
