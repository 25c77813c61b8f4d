// Object labels through the label entry points: argument rules, pending
// labels of generated names, copy-out rules, the namespace of each
// identifier, sync handles, and labels shared between threads.
#include "AllocationFaults.h"
#include "CurrentContextFixture.h"

#include "core/context/ContextSubObjects.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/PipelineManager.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace qa {
namespace {

constexpr GLenum kDisplayList = 0x82E7;

// One compatibility context is current on the thread, with one texture name reserved. The name has
// no object yet, so labels given to it wait in the name table until a test inserts the object.
class ObjectLabelsTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    texture = reserveNames(ctx->textureTable, 1);
    ASSERT_NE(texture, 0u);
  }

  /// The texture label as glGetObjectLabel reports it.
  std::string textureLabel() {
    // 300 bytes hold the longest label allowed, 255 characters, and its terminator, so the text
    // returned here is not cut short.
    char out[300] = {};
    // -1 is no possible length, so the comparison below fails if the call does not write it.
    GLsizei length = -1;
    glGetObjectLabel(GL_TEXTURE, texture, GLsizei(sizeof(out)), &length, out);
    EXPECT_EQ(length, GLsizei(std::strlen(out)));
    return out;
  }

  GlContext* ctx = nullptr;
  uint32_t texture = 0;
};

TEST_F(ObjectLabelsTest, LengthRulesOfTheLabelText) {
  const std::string text255(255, 'x');
  const std::string text256(256, 'y');
  const std::string text300(300, 'z');
  // A negative length means the text ends at its NUL, otherwise length characters are taken. The
  // limit is 255: a length of 256 is refused, while 255 taken from the 300-character text stores
  // its first 255. A null label removes whatever the length says.
  struct Case {
    const char* what;
    GLsizei length;
    const char* label;
    GLenum error;
    std::string stored;
  };
  const Case cases[] = {
      {"300 characters, NUL-terminated", -1, text300.c_str(), GL_INVALID_VALUE, "before"},
      {"256 characters, NUL-terminated", -1, text256.c_str(), GL_INVALID_VALUE, "before"},
      {"255 characters, NUL-terminated", -1, text255.c_str(), GL_NO_ERROR, text255},
      {"256 characters by length", 256, text300.c_str(), GL_INVALID_VALUE, "before"},
      {"255 characters by length", 255, text300.c_str(), GL_NO_ERROR, std::string(255, 'z')},
      {"a prefix by length", 3, "abcdef", GL_NO_ERROR, "abc"},
      {"length 0 removes", 0, "abcdef", GL_NO_ERROR, ""},
      {"a null label removes", -1, nullptr, GL_NO_ERROR, ""},
      {"a null label with a length removes", 4, nullptr, GL_NO_ERROR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A known label is set before each row. A refused call must leave it as it was, and a removal
    // has something to remove.
    glObjectLabel(GL_TEXTURE, texture, -1, "before");
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    glObjectLabel(GL_TEXTURE, texture, c.length, c.label);
    EXPECT_EQ(error(ctx), c.error);
    EXPECT_EQ(textureLabel(), c.stored);
  }
}

TEST_F(ObjectLabelsTest, ArgumentErrorsComeInTheirOrder) {
  glObjectLabel(GL_TEXTURE, texture, -1, "kept");
  struct Case {
    const char* what;
    GLenum identifier;
    GLuint name;
    GLsizei length;
    const char* label;
    GLenum error;
  };
  // Some rows break two rules at once, and the error tells which is tested first: name 0 and an
  // excessive length both come before the unknown identifier. The row with length 256 passes a
  // one-character text, so the length has to be refused before the text is read.
  const Case cases[] = {
      {"name 0 removing", GL_TEXTURE, 0, -1, nullptr, GL_INVALID_VALUE},
      {"name 0 before the identifier", GL_DEBUG_OUTPUT, 0, -1, "x", GL_INVALID_VALUE},
      {"too long before the identifier", GL_DEBUG_OUTPUT, texture, 256, "x", GL_INVALID_VALUE},
      {"unknown identifier", GL_DEBUG_OUTPUT, texture, -1, "x", GL_INVALID_ENUM},
      {"never-generated name", GL_TEXTURE, texture + 1, -1, "x", GL_INVALID_VALUE},
      {"removing from a never-generated name", GL_TEXTURE, texture + 1, -1, nullptr,
       GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glObjectLabel(c.identifier, c.name, c.length, c.label);
    EXPECT_EQ(error(ctx), c.error);
    // None of the refused calls may touch the label of the valid name, including those aimed at
    // its neighbour texture + 1.
    EXPECT_EQ(textureLabel(), "kept");
  }
}

TEST_F(ObjectLabelsTest, PendingLabelSurvivesTheObjectsCreation) {
  EXPECT_EQ(textureLabel(), "") << "a generated, unlabelled name";
  GLsizei length = -1;
  // A null buffer asks for the length only, which is 0 for a name that is in use but has no label.
  // That is not an error.
  glGetObjectLabel(GL_TEXTURE, texture, 0, &length, nullptr);
  EXPECT_EQ(length, 0);
  glObjectLabel(GL_TEXTURE, texture, -1, "albedo");
  EXPECT_EQ(textureLabel(), "albedo");
  // Inserting the object moves the waiting label onto it, so the text reads the same before and
  // after although it is now stored elsewhere.
  ASSERT_TRUE(insertNewObject(ctx->textureTable, ctx, getTextureFactoryOps(), texture));
  ASSERT_NE(findObject(ctx->textureTable, texture), nullptr);
  EXPECT_EQ(textureLabel(), "albedo");
  // Length 0 decides, not the text: a label that is not null is still ignored.
  glObjectLabel(GL_TEXTURE, texture, 0, "ignored");
  EXPECT_EQ(textureLabel(), "") << "length 0 removes the object's label";
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(ObjectLabelsTest, CopyOutRules) {
  glObjectLabel(GL_TEXTURE, texture, -1, "abcdef");
  struct Case {
    const char* what;
    GLsizei bufSize;
    bool buffer;
    GLenum error;
    GLsizei length;
    const char* written;
  };
  // bufSize counts the terminator, so 4 returns "abc" and length 3. Size 0 with a buffer reports
  // 0, but a null buffer reports the full length 6 and ignores the size, even a negative one.
  const Case cases[] = {
      {"bufSize 4", 4, true, GL_NO_ERROR, 3, "abc"},
      {"bufSize 6 leaves room for five", 6, true, GL_NO_ERROR, 5, "abcde"},
      {"bufSize 7 fits all", 7, true, GL_NO_ERROR, 6, "abcdef"},
      {"bufSize 1 writes the terminator", 1, true, GL_NO_ERROR, 0, ""},
      {"bufSize 0 writes nothing", 0, true, GL_NO_ERROR, 0, "########"},
      {"no buffer reports the length", 0, false, GL_NO_ERROR, 6, "########"},
      {"no buffer ignores a negative size", -3, false, GL_NO_ERROR, 6, "########"},
      {"negative size with a buffer", -1, true, GL_INVALID_VALUE, -7, "########"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Eight marks and the terminator fill the array, so a row that expects "########" says that no
    // character was written.
    char out[9] = "########";
    // -7 cannot be a real length. The row that still expects it shows that a refused call leaves
    // the length alone as well.
    GLsizei length = -7;
    glGetObjectLabel(GL_TEXTURE, texture, c.bufSize, &length, c.buffer ? out : nullptr);
    EXPECT_EQ(error(ctx), c.error);
    EXPECT_EQ(length, c.length);
    EXPECT_STREQ(out, c.written);
  }
  glGetObjectLabel(GL_TEXTURE, texture, 4, nullptr, nullptr);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR)) << "no length pointer is fine";
}

TEST_F(ObjectLabelsTest, EachIdentifierReachesItsNamespace) {
  struct Case {
    GLenum identifier;
    ObjectNameTable* table;
  };
  // GL_SHADER and GL_PROGRAM name the same table; the other identifiers have one each.
  const Case cases[] = {
      {GL_BUFFER, ctx->bufferTable},
      {GL_SHADER, ctx->glslTableCell->table},
      {GL_PROGRAM, ctx->glslTableCell->table},
      {GL_QUERY, ctx->queryTable},
      {GL_PROGRAM_PIPELINE, ctx->pipelineManager->pipelineNames},
      {GL_SAMPLER, ctx->samplerTable},
      {kDisplayList, ctx->displayListTable},
      {GL_TEXTURE, ctx->textureTable},
      {GL_VERTEX_ARRAY, ctx->vertexArrayTable},
      {GL_FRAMEBUFFER, ctx->framebufferTable},
      {GL_RENDERBUFFER, ctx->renderbufferTable},
      {GL_TRANSFORM_FEEDBACK, ctx->transformFeedbackTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    ASSERT_NE(c.table, nullptr);
    // A name the namespace's own table has given out, labelled through the
    // identifier, is read back from that table.
    uint32_t name = reserveNames(c.table, 1);
    ASSERT_NE(name, 0u);
    glObjectLabel(c.identifier, name, -1, "mine");
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    // Reads the table directly as well as through the entry point below, so writing to and reading
    // from the same wrong table would not go unnoticed.
    EXPECT_STREQ(getLabel(c.table, name), "mine");
    char out[8] = {};
    glGetObjectLabel(c.identifier, name, GLsizei(sizeof(out)), nullptr, out);
    EXPECT_STREQ(out, "mine");
    glObjectLabel(c.identifier, name, 0, nullptr);
    // The name is still in use after the removal, which gives an empty string; null would mean
    // that the name is not in use.
    EXPECT_STREQ(getLabel(c.table, name), "");
  }
}

TEST_F(ObjectLabelsTest, ShadersAndProgramsShareOneNamespace) {
  // A real vertex shader object is labelled with GL_PROGRAM and read back with GL_SHADER. The
  // lookup goes by name alone and does not compare the object's kind with the identifier.
  uint32_t shader = createShaderProgramObject(ctx->glslTableCell, ctx, GL_VERTEX_SHADER);
  ASSERT_NE(shader, 0u);
  glObjectLabel(GL_PROGRAM, shader, -1, "lighting vs");
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR)) << "GL_PROGRAM does not ask for a program";
  char out[32] = {};
  glGetObjectLabel(GL_SHADER, shader, GLsizei(sizeof(out)), nullptr, out);
  EXPECT_STREQ(out, "lighting vs");
}

TEST_F(ObjectLabelsTest, SyncObjectsAreLabelledThroughTheirHandle) {
  uint32_t name = reserveNames(ctx->syncTable, 1);
  ASSERT_TRUE(insertNewObject(ctx->syncTable, ctx, getSyncFactoryOps(), name));
  // A sync handle is the object's 32-bit name widened to a pointer, not the address of the object.
  const void* handle = reinterpret_cast<const void*>(uintptr_t(name));
  glObjectPtrLabel(handle, -1, "fence");
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  char out[16] = {};
  GLsizei length = -1;
  glGetObjectPtrLabel(handle, GLsizei(sizeof(out)), &length, out);
  EXPECT_STREQ(out, "fence");
  EXPECT_EQ(length, 5);
  // The handle's low 32 bits name the object.
  const void* wide = reinterpret_cast<const void*>((uint64_t(1) << 40) | name);
  char again[16] = {};
  glGetObjectPtrLabel(wide, GLsizei(sizeof(again)), nullptr, again);
  EXPECT_STREQ(again, "fence");

  char untouched[4] = "###";
  // Reset because the call above left 5 here; the 0 expected next must come from the call with
  // size 0.
  length = -1;
  glGetObjectPtrLabel(handle, 0, &length, untouched);
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(untouched, "###");

  struct Case {
    const char* what;
    const void* ptr;
    GLsizei length;
    const char* label;
  };
  // A null handle reduces to name 0 and name + 5 was not reserved. All four rows give the same
  // error, whether the handle or the length is at fault.
  const Case cases[] = {
      {"null handle", nullptr, -1, "x"},
      {"null handle removing", nullptr, -1, nullptr},
      {"never-generated sync", reinterpret_cast<const void*>(uintptr_t(name + 5)), -1, "x"},
      {"too long", handle, 256, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glObjectPtrLabel(c.ptr, c.length, c.label);
    EXPECT_EQ(error(ctx), GLenum(GL_INVALID_VALUE));
  }
  glGetObjectPtrLabel(nullptr, 4, nullptr, out);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_VALUE));
  glGetObjectPtrLabel(handle, -1, nullptr, out);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_VALUE));
  glGetObjectPtrLabel(reinterpret_cast<const void*>(uintptr_t(name + 5)), 4, nullptr, out);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_VALUE));
  glObjectPtrLabel(handle, -1, nullptr);
  glGetObjectPtrLabel(handle, GLsizei(sizeof(out)), &length, out);
  EXPECT_EQ(length, 0) << "a null label removed it";
}

TEST_F(ObjectLabelsTest, DisplayListsOnlyInTheCompatibilityProfile) {
  // The new core context becomes the current one, so the calls below act on it and leave their
  // errors there and not in ctx.
  GlContext* core = make({4, 4, ProfileCore});
  ASSERT_NE(core, nullptr);
  // List name 1 has not been generated, which alone would give GL_INVALID_VALUE. GL_INVALID_ENUM
  // shows that the identifier is refused before the name is looked up.
  glObjectLabel(kDisplayList, 1, -1, "list");
  EXPECT_EQ(error(core), GLenum(GL_INVALID_ENUM));
  glGetObjectLabel(kDisplayList, 1, 0, nullptr, nullptr);
  EXPECT_EQ(error(core), GLenum(GL_INVALID_ENUM));
}

TEST_F(ObjectLabelsTest, FailedCopyIsOutOfMemoryAndKeepsTheLabel) {
  glObjectLabel(GL_TEXTURE, texture, -1, "kept");
  {
    // Allocations fail only while this object lives. The block ends before the checks, which build
    // strings of their own.
    ScopedAllocationFaults faults;
    glObjectLabel(GL_TEXTURE, texture, -1, "replacement");
  }
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  // The new text must be copied before the old label is given up, otherwise the failed call would
  // lose both.
  EXPECT_EQ(textureLabel(), "kept");
}

// One thread keeps replacing a shared texture's label while a thread
// current on the sharing context reads it: every read sees one whole label.
TEST_F(ObjectLabelsTest, LabelWrittenBySharingContextIsReadWhole) {
  GlContext* second = makeSharing(ctx);
  ASSERT_NE(second, nullptr);
  // The table is used from two threads, so it must have a mutex; without one the reader could copy
  // a label while the writer frees it.
  ASSERT_NE(ctx->textureTable->mutex, nullptr);
  // The two labels differ in all 255 positions, so any mixture of them equals neither and is
  // counted as torn.
  const std::string labels[2] = {std::string(255, 'a'), std::string(255, 'b')};
  glObjectLabel(GL_TEXTURE, texture, -1, labels[0].c_str());
  constexpr int kRounds = 2000;
  std::atomic<int> torn{0};
  std::thread reader([&] {
    // The current context is kept per thread, so the reader has to set its own before it makes any
    // GL call, and it clears it again before it ends.
    currentContextTls().currentContext = second;
    for (int i = 0; i < kRounds; ++i) {
      // 255 characters and the terminator fill the array exactly, so a whole label is not
      // truncated.
      char out[256] = {};
      GLsizei length = 0;
      glGetObjectLabel(GL_TEXTURE, texture, GLsizei(sizeof(out)), &length, out);
      std::string read(out);
      if (length != 255 || (read != labels[0] && read != labels[1]))
        ++torn;
    }
    currentContextTls().currentContext = nullptr;
  });
  for (int i = 0; i < kRounds; ++i)
    glObjectLabel(GL_TEXTURE, texture, -1, labels[i % 2].c_str());
  // The join comes first because the reader may still add to the count and to the second context's
  // error until it has ended.
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(error(second), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa
