// The fixture of the tests that drive the GLSL object code on a bare
// context, without a device: the context with its name table and program
// manager, current on the test's thread.
#ifndef QA_TESTS_CORE_GLSL_BAREGLSLCONTEXTFIXTURE_H
#define QA_TESTS_CORE_GLSL_BAREGLSLCONTEXTFIXTURE_H

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/draw/DrawState.h"
#include "core/glsl/ProgramManager.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qa::test {

/// A bare context current on the test's thread with a GLSL name table and
/// a program manager; TearDown releases them and the context.
class BareGlslContext : public ::testing::Test {
protected:
  void SetUp() override {
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    currentContextTls().currentContext = ctx;
    ctx->glslTableCell = createGlslNameTableCell(ctx, 0);
    ctx->programManager = createProgramManager(ctx);
    ASSERT_TRUE(ctx->glslTableCell && ctx->glslTableCell->table && ctx->programManager);
  }

  void TearDown() override {
    destroyProgramManager(ctx, ctx->programManager);
    ctx->programManager = nullptr;
    destroyGlslNameTable(ctx, ctx->glslTableCell);
    currentContextTls().currentContext = nullptr;
    // Binding a program gives the draw state its vertex-input table.
    draw::releaseDrawState(ctx);
    freeGlContext(ctx);
  }

  /// The program object of a name of the context's table, or null.
  ProgramObject* objectOf(uint32_t name) const {
    return static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
  }

  GlContext* ctx = nullptr;
};

} // namespace qa::test

#endif // QA_TESTS_CORE_GLSL_BAREGLSLCONTEXTFIXTURE_H
