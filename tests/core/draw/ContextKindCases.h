// The context kinds the loaded entry-point tables run in, and the call
// rows those tables hold: an entry point by name with its arguments, the
// kinds whose dispatch tables hold it and the error it records.
#pragma once

#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <functional>

namespace qa::test {

enum ContextKind : unsigned { Compat = 1, Core = 2, Gles1 = 4, Gles31 = 8, AnyKind = 15 };

struct ContextCase {
  const char* name;
  ContextRequest request;
  ContextKind kind;
};

inline const ContextCase kContextCases[] = {
    {"compat", ContextRequest::compat(), Compat},
    {"core", ContextRequest::core(), Core},
    {"gles1", ContextRequest::gles1(), Gles1},
    {"gles31", ContextRequest::gles(), Gles31},
};

struct EntryPointCase {
  const char* what;
  /// The contexts whose tables hold the entry point.
  unsigned kinds;
  std::function<void()> call;
  GLenum error;
};

/// A loaded context of the parameter's kind.
class ContextKindTest : public LoadedContext, public ::testing::WithParamInterface<ContextCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }

  template <typename... Args> static std::function<void()> call(const char* name, Args... args) {
    return [=] { gl(name, args...); };
  }

  /// Runs the rows the context's kind holds: each records its error and
  /// only that one; none of them submits a batch.
  template <size_t N> void expectErrorsAndNoSubmission(const EntryPointCase (&cases)[N]) {
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const size_t submitted = kernel().submittedBatches().size();
    for (const EntryPointCase& c : cases) {
      if ((c.kinds & GetParam().kind) == 0)
        continue;
      c.call();
      EXPECT_EQ(glError(), c.error) << c.what;
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what << ": one error per call";
    }
    EXPECT_EQ(kernel().submittedBatches().size(), submitted);
  }
};

inline std::string contextCaseName(const ::testing::TestParamInfo<ContextCase>& info) { return info.param.name; }

} // namespace qa::test
