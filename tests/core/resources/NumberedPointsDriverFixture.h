// The fixture of the numbered buffer binding points' driver tests: a debug
// context in each kind of context, debug output on, three buffer names
// made objects by a bind, and the points read back with glGetIntegeri_v.
#pragma once

#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qa::test {

struct NumberedPointsContext {
  const char* name;
  ContextRequest request;
  /// The plural binds are desktop entry points.
  bool plural;
  bool generatedNamesOnly;
};

inline const NumberedPointsContext kNumberedPointsContexts[] = {
    {"compat", ContextRequest::compat(), true, false},
    {"core", ContextRequest::core(), true, true},
    {"gles31", ContextRequest::gles(), false, false},
};

/// What glGetIntegeri_v reports of one point.
struct NumberedPoint {
  GLint name;
  GLint start;
  GLint size;
  bool operator==(const NumberedPoint& other) const {
    return name == other.name && start == other.start && size == other.size;
  }
};

inline std::ostream& operator<<(std::ostream& out, const NumberedPoint& p) {
  return out << "{" << p.name << ", " << p.start << ", " << p.size << "}";
}

class NumberedPointsDriverTest : public LoadedContext,
                                 public ::testing::WithParamInterface<NumberedPointsContext> {
protected:
  ContextRequest request() const override { return GetParam().request.debug(); }

  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
    drainLog();
    gl("glGenBuffers", GLsizei(3), bufferNames);
    for (GLuint name : bufferNames)
      gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), name);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  static bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  /// The point at index as the three queries of its target report it; -1
  /// where a query writes nothing.
  static NumberedPoint readPoint(GLenum binding, GLenum start, GLenum size, GLuint index) {
    NumberedPoint p{-1, -1, -1};
    gl("glGetIntegeri_v", binding, index, &p.name);
    gl("glGetIntegeri_v", start, index, &p.start);
    gl("glGetIntegeri_v", size, index, &p.size);
    return p;
  }

  /// Buffer objects, made before each test.
  GLuint bufferNames[3] = {};
};

} // namespace qa::test
