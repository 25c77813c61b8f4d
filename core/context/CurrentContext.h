// The calling thread's current GL context and dispatch table.
//
// Every GL entry point reads the current context from here. A thread starts
// with neither; once it has bound a context or asked for one it always has
// one again: the process's dummy context when nothing is bound.
#pragma once

namespace qa {

struct DispatchTable;
struct DriContext;
struct GlContext;

/// The thread's two pointers, both null when a thread starts.
struct CurrentContextTls {
  /// The table last installed on this thread by setCurrentDispatch or by
  /// getCurrentContextOrDummy; make-current and lose-current leave it alone.
  DispatchTable* currentDispatch;
  /// The context every entry point uses.
  GlContext* currentContext;
};

namespace detail {
/// The calling thread's record, read in place by the inline accessors.
extern __thread CurrentContextTls currentContextRecord __attribute__((visibility("hidden")));
} // namespace detail

/// The calling thread's record.
CurrentContextTls& currentContextTls();

/// The calling thread's current context; null on a thread that never had one.
inline GlContext* getCurrentGlContext() { return detail::currentContextRecord.currentContext; }

/// The owner of the calling thread's current context; null when there is
/// none or the current context is the dummy context.
DriContext* getCurrentDriContext();

/// Stores ctx as the calling thread's current context; null changes nothing.
void setCurrentGlContext(GlContext* ctx);

/// The calling thread's current dispatch table (may be null).
DispatchTable* getCurrentDispatchTable();

/// Stores table as the calling thread's current dispatch table. The
/// platform-layer half of setCurrentDispatch lives with the dispatch tables.
void setCurrentDispatchTable(DispatchTable* table);

/// What a thread without a context is given: the dummy context, the no-op
/// table, and the hook that hands the platform dispatch layer a null table.
struct DummyContextBinding {
  GlContext* context;
  DispatchTable* noopTable;
  void (*releasePlatformDispatch)();
};

/// Installs the process's dummy binding (at driver load; null context at
/// unload). Until then getCurrentContextOrDummy() cannot install anything.
void setDummyContextBinding(const DummyContextBinding& binding);

/// The process's dummy context, or null before the driver installed it.
GlContext* getDummyContext();

/// Makes the dummy context current on the calling thread (the lose-current
/// path). Nothing changes when no dummy context is installed.
void makeDummyContextCurrent();

/// The current context; on a thread that has none, installs the dummy
/// context and the no-op table first and releases the platform table.
GlContext* getCurrentContextOrDummy();

} // namespace qa
