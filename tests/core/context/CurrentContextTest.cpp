// The thread's current context and the dummy context.
#include "ContextFixture.h"

#include "core/context/CurrentContext.h"

#include <thread>

namespace qa {
namespace {

// Uses short-lived threads to check that a thread without a context falls back to the registered
// dummy context and table, and that a null never clears a context already set.
int platformReleases;
void countRelease() { ++platformReleases; }

TEST_F(ContextTest, FreshThreadGetsTheDummyContextAndTheNoopTable) {
  // Only an address to compare with; the test does not call through it.
  DispatchTable* noop = reinterpret_cast<DispatchTable*>(&platformReleases);
  setDummyContextBinding({ctx, noop, countRelease});
  platformReleases = 0;
  std::thread([&] {
    EXPECT_EQ(getCurrentGlContext(), nullptr);
    EXPECT_EQ(getCurrentContextOrDummy(), ctx);
    EXPECT_EQ(getCurrentDispatchTable(), noop);
    EXPECT_EQ(getCurrentDriContext(), nullptr);
    EXPECT_EQ(getCurrentContextOrDummy(), ctx);
  }).join();
  // One release for the thread, although it asked for the dummy twice.
  EXPECT_EQ(platformReleases, 1);
  setDummyContextBinding({});
}

TEST_F(ContextTest, SettingANullContextChangesNothing) {
  std::thread([&] {
    setCurrentGlContext(ctx);
    setCurrentGlContext(nullptr);
    EXPECT_EQ(getCurrentGlContext(), ctx);
  }).join();
  EXPECT_EQ(getCurrentGlContext(), nullptr) << "other threads keep their own pointer";
}

} // namespace
} // namespace qa
