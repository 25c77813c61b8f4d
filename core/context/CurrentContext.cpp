// The thread's current context and dispatch table.
#include "core/context/CurrentContext.h"

#include "core/context/GlContext.h"

namespace qa {

// A plain-data record without initialiser: no thread-local wrapper is needed
// to read it.
__thread CurrentContextTls detail::currentContextRecord;

namespace {

// Written at driver load and unload only, while no GL call runs.
DummyContextBinding dummyBinding;

} // namespace

CurrentContextTls& currentContextTls() { return detail::currentContextRecord; }

DriContext* getCurrentDriContext() {
  GlContext* ctx = detail::currentContextRecord.currentContext;
  return ctx ? ctx->driContext : nullptr;
}

void setCurrentGlContext(GlContext* ctx) {
  if (ctx)
    detail::currentContextRecord.currentContext = ctx;
}

DispatchTable* getCurrentDispatchTable() { return detail::currentContextRecord.currentDispatch; }

void setCurrentDispatchTable(DispatchTable* table) { detail::currentContextRecord.currentDispatch = table; }

void setDummyContextBinding(const DummyContextBinding& binding) { dummyBinding = binding; }

GlContext* getDummyContext() { return dummyBinding.context; }

void makeDummyContextCurrent() { setCurrentGlContext(dummyBinding.context); }

GlContext* getCurrentContextOrDummy() {
  if (detail::currentContextRecord.currentContext || !dummyBinding.context)
    return detail::currentContextRecord.currentContext;
  detail::currentContextRecord.currentContext = dummyBinding.context;
  detail::currentContextRecord.currentDispatch = dummyBinding.noopTable;
  if (dummyBinding.releasePlatformDispatch)
    dummyBinding.releasePlatformDispatch();
  return detail::currentContextRecord.currentContext;
}

} // namespace qa
