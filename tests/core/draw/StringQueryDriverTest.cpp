//===- tests/core/draw/StringQueryDriverTest.cpp - The string queries ------===//
//
// The string queries as an application reaches them through the loaded
// driver: the enabled extensions one by one in name order in every context
// type, the shading-language versions of GL 4.3 and later, the errors of an
// index past the end or a name the query does not know, and glGetError and
// the strings between glBegin and glEnd.
//
//===----------------------------------------------------------------------===//
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace qa::test {
namespace {

/// Every desktop shading-language version, oldest first.
constexpr const char *kDesktopGlslVersions[] = {"1.10", "1.20", "1.30", "1.40", "1.50", "3.30",
                                                "4.00", "4.10", "4.20", "4.30", "4.40"};

class StringQuery : public LoadedContext {
protected:
  const char *stringi(GLenum name, GLuint index) {
    return reinterpret_cast<const char *>(gl<const GLubyte *>("glGetStringi", name, index));
  }

  /// The extensions glGetStringi lists, read until it refuses an index.
  std::vector<std::string> listedExtensions() {
    std::vector<std::string> names;
    for (GLuint i = 0;; ++i) {
      const char *name = stringi(GL_EXTENSIONS, i);
      if (!name)
        break;
      names.push_back(name);
    }
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "the index past the last extension";
    return names;
  }

  /// The words of glGetString(GL_EXTENSIONS).
  std::set<std::string> extensionWords() {
    const char *text = reinterpret_cast<const char *>(gl<const GLubyte *>("glGetString", GLenum(GL_EXTENSIONS)));
    std::set<std::string> words;
    std::string word;
    for (const char *c = text ? text : "";; ++c) {
      if (*c && *c != ' ') {
        word += *c;
        continue;
      }
      if (!word.empty())
        words.insert(word);
      word.clear();
      if (!*c)
        break;
    }
    return words;
  }

  void expectSortedAndRefusedPastTheEnd(const std::vector<std::string> &names) {
    ASSERT_FALSE(names.empty());
    for (size_t i = 1; i < names.size(); ++i)
      EXPECT_LT(std::strcmp(names[i - 1].c_str(), names[i].c_str()), 0) << names[i - 1] << " / " << names[i];
    const GLuint pastTheEnd[] = {GLuint(names.size()), GLuint(names.size() + 1), 0x80000000u, 0xffffffffu};
    for (GLuint index : pastTheEnd) {
      EXPECT_EQ(stringi(GL_EXTENSIONS, index), nullptr) << index;
      EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << index;
    }
  }
};

class CompatStringQuery : public StringQuery {
protected:
  ContextRequest request() const override { return ContextRequest::compat(4, 4); }
};

class Core44StringQuery : public StringQuery {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

class Core43StringQuery : public StringQuery {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 3); }
};

class Core42StringQuery : public StringQuery {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 2); }
};

class EsStringQuery : public StringQuery {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

class Es1StringQuery : public StringQuery {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }
};

bool stringStartsWith(const GLubyte *text, const char *head) {
  return text && std::strncmp(reinterpret_cast<const char *>(text), head, std::strlen(head)) == 0;
}

TEST_F(CompatStringQuery, ListsTheExtensionStringInNameOrder) {
  std::vector<std::string> names = listedExtensions();
  expectSortedAndRefusedPastTheEnd(names);
  std::set<std::string> listed(names.begin(), names.end());
  EXPECT_EQ(listed.size(), names.size()) << "no name twice";
  EXPECT_EQ(listed, extensionWords());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(Core44StringQuery, ListsExtensionsWhereTheExtensionStringIsRefused) {
  EXPECT_EQ(gl<const GLubyte *>("glGetString", GLenum(GL_EXTENSIONS)), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  std::vector<std::string> names = listedExtensions();
  expectSortedAndRefusedPastTheEnd(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "GL_ARB_uniform_buffer_object"), names.end());
}

TEST_F(EsStringQuery, ListsExtensionsInNameOrder) { expectSortedAndRefusedPastTheEnd(listedExtensions()); }

// Index i is the i-th desktop version with the build text; the context's own
// version is the last one listed.
TEST_F(Core44StringQuery, ListsEveryShadingLanguageVersionUpToItsOwn) {
  constexpr GLuint kCount = sizeof(kDesktopGlslVersions) / sizeof(kDesktopGlslVersions[0]);
  for (GLuint i = 0; i < kCount; ++i) {
    SCOPED_TRACE(kDesktopGlslVersions[i]);
    const char *text = stringi(GL_SHADING_LANGUAGE_VERSION, i);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).rfind(std::string(kDesktopGlslVersions[i]) + " - Build ", 0), 0u) << text;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  const char *own = reinterpret_cast<const char *>(
      gl<const GLubyte *>("glGetString", GLenum(GL_SHADING_LANGUAGE_VERSION)));
  ASSERT_NE(own, nullptr);
  EXPECT_STREQ(stringi(GL_SHADING_LANGUAGE_VERSION, kCount - 1), own);
  const GLuint pastTheEnd[] = {kCount, 0x80000000u};
  for (GLuint index : pastTheEnd) {
    EXPECT_EQ(stringi(GL_SHADING_LANGUAGE_VERSION, index), nullptr) << index;
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << index;
  }
}

TEST_F(Core43StringQuery, ListsShadingLanguageVersionsUpTo430) {
  const char *first = stringi(GL_SHADING_LANGUAGE_VERSION, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first).rfind("1.10 - Build ", 0), 0u) << first;
  const char *last = stringi(GL_SHADING_LANGUAGE_VERSION, 9);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::string(last).rfind("4.30 - Build ", 0), 0u) << last;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(stringi(GL_SHADING_LANGUAGE_VERSION, 10), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

// Before GL 4.3, and in GLES, there is no version list; names other than
// the two indexed ones are refused in every context.
TEST_F(Core42StringQuery, RefusesTheVersionListAndOtherNames) {
  struct Case {
    GLenum name;
    GLuint index;
  };
  const Case cases[] = {{GL_SHADING_LANGUAGE_VERSION, 0}, {GL_VENDOR, 0},  {GL_VERSION, 0},
                        {GL_RENDERER, 0},                 {GL_TEXTURE_2D, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(stringi(c.name, c.index), nullptr) << std::hex << c.name;
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << std::hex << c.name;
  }
  EXPECT_NE(stringi(GL_EXTENSIONS, 0), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Between glBegin and glEnd the strings are refused and glGetError records
// the refusal instead of answering, so the error is the next call's.
TEST_F(CompatStringQuery, BeginAndEndHoldTheErrorAndTheStringsBack) {
  gl("glBegin", GLenum(GL_POINTS));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gl<const GLubyte *>("glGetString", GLenum(GL_VENDOR)), nullptr);
  EXPECT_EQ(stringi(GL_EXTENSIONS, 0), nullptr);
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "one error for all the refused calls";
  EXPECT_NE(gl<const GLubyte *>("glGetString", GLenum(GL_VENDOR)), nullptr);
  EXPECT_NE(stringi(GL_EXTENSIONS, 0), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// glGetError draws the pending primitives before it answers: two
// triangles with the query between them are two draws, two triangles
// without it one (back-to-back triangles share a draw).
TEST_F(CompatStringQuery, GetErrorDrawsThePendingPrimitivesFirst) {
  auto triangle = [] {
    gl("glBegin", GLenum(GL_TRIANGLES));
    gl("glVertex2f", 0.f, 0.f);
    gl("glVertex2f", 1.f, 0.f);
    gl("glVertex2f", 0.f, 1.f);
    gl("glEnd");
  };
  const struct {
    const char* what;
    bool query;
    size_t draws;
  } cases[] = {{"without glGetError", false, 1}, {"with glGetError", true, 2}};
  for (const auto& c : cases) {
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    triangle();
    if (c.query) {
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    }
    triangle();
    EXPECT_EQ(primitivesFlushedSince(start), c.draws) << c.what;
  }
}

TEST_F(EsStringQuery, RefusesTheVersionList) {
  EXPECT_EQ(stringi(GL_SHADING_LANGUAGE_VERSION, 0), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(stringi(GL_VENDOR, 0), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

// An OpenGL ES 1.1 context has no shading language of its own; its
// version string names the common profile.
TEST_F(Es1StringQuery, AnswersTheFallbackShadingLanguageVersion) {
  const GLubyte *language = gl<const GLubyte *>("glGetString", GLenum(GL_SHADING_LANGUAGE_VERSION));
  EXPECT_TRUE(stringStartsWith(language, "1.50 - Build ")) << (language ? (const char *)language : "null");
  const GLubyte *version = gl<const GLubyte *>("glGetString", GLenum(GL_VERSION));
  EXPECT_TRUE(stringStartsWith(version, "OpenGL ES-CM 1.1 - Build ")) << (version ? (const char *)version : "null");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A lost context still answers glGetString, recording GL_CONTEXT_LOST
// beside the string; glGetStringi records it and answers nothing.
TEST_F(CompatStringQuery, ALostContextKeepsItsStrings) {
  const std::string before = reinterpret_cast<const char *>(gl<const GLubyte *>("glGetString", GLenum(GL_VERSION)));
  GLuint query = 0;
  gl("glGenQueries", GLsizei(1), &query);
  gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), query);
  gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
  kernel().hangNextExecution();
  GLuint64 result = 0;
  gl("glGetQueryObjectui64v", query, GLenum(GL_QUERY_RESULT), &result);
  ASSERT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  const GLubyte *version = gl<const GLubyte *>("glGetString", GLenum(GL_VERSION));
  EXPECT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(version)), before);
  EXPECT_EQ(stringi(GL_EXTENSIONS, 0), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
}

} // namespace
} // namespace qa::test
