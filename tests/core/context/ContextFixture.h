// A freshly allocated GL context for the context-layer tests, with the
// name-table settings at their defaults.
#pragma once

#include "core/context/GlContext.h"
#include "core/context/Settings.h"

#include <gtest/gtest.h>

namespace qa {

class ContextTest : public ::testing::Test {
protected:
  void SetUp() override {
    settings().OGL_maxDirectNamesDbaseSize = 1024;
    settings().OGL_nameSpaceLocksOpt = 1;
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override { freeGlContext(ctx); }

  DebugOutputState& debug() { return ctx->debugOutput; }

  GlContext* ctx = nullptr;
};

} // namespace qa
