// Whole GL contexts made current on the test's thread, so that entry
// points are called the way the dispatch tables call them.
#pragma once

#include "ContextLifeFixture.h"

#include "core/context/ContextSharing.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"

#include <vector>

namespace qa {

class CurrentContextTest : public ContextLifeTest {
protected:
  void TearDown() override {
    currentContextTls().currentContext = nullptr;
    for (auto it = made.rbegin(); it != made.rend(); ++it)
      destroyGlContext(*it);
    made.clear();
    ContextLifeTest::TearDown();
  }

  /// A context destroyed at the end of the test; current when asked.
  GlContext* make(const Request& r, bool current = true) {
    GlContext* ctx = create(r);
    EXPECT_NE(ctx, nullptr);
    if (!ctx)
      return nullptr;
    made.push_back(ctx);
    if (current)
      currentContextTls().currentContext = ctx;
    return ctx;
  }

  /// A second context sharing first's tables, not current.
  GlContext* makeSharing(GlContext* first) {
    GlContext* second = make({4, 4, ProfileCompatibility}, false);
    EXPECT_EQ(shareObjectTables(first, second), ShareDone);
    return second;
  }

  static GLenum error(GlContext* ctx) { return takeGlError(ctx); }

  std::vector<GlContext*> made;
};

} // namespace qa
