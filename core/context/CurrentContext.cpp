// The thread's current context and dispatch table.
#include "core/context/CurrentContext.h"

#include "core/context/GlContext.h"

namespace qa {

namespace {

thread_local CurrentContextTls tls;

// Written at driver load and unload only, while no GL call runs.
DummyContextBinding dummyBinding;

} // namespace

CurrentContextTls& currentContextTls() { return tls; }

GlContext* getCurrentGlContext() { return tls.currentContext; }

DriContext* getCurrentDriContext() {
  GlContext* ctx = tls.currentContext;
  return ctx ? ctx->driContext : nullptr;
}

void setCurrentGlContext(GlContext* ctx) {
  if (ctx)
    tls.currentContext = ctx;
}

DispatchTable* getCurrentDispatchTable() { return tls.currentDispatch; }

void setCurrentDispatchTable(DispatchTable* table) { tls.currentDispatch = table; }

void setDummyContextBinding(const DummyContextBinding& binding) { dummyBinding = binding; }

GlContext* getDummyContext() { return dummyBinding.context; }

void makeDummyContextCurrent() { setCurrentGlContext(dummyBinding.context); }

GlContext* getCurrentContextOrDummy() {
  if (tls.currentContext || !dummyBinding.context)
    return tls.currentContext;
  tls.currentContext = dummyBinding.context;
  tls.currentDispatch = dummyBinding.noopTable;
  if (dummyBinding.releasePlatformDispatch)
    dummyBinding.releasePlatformDispatch();
  return tls.currentContext;
}

} // namespace qa
