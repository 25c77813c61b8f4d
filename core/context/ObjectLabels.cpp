// KHR_debug object labels: each namespace's label operations and the
// glObjectLabel family of entry points over them.
#include "core/context/ObjectLabels.h"

#include "core/context/ContextSubObjects.h"
#include "core/glsl/PipelineManager.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"

#include <cstdlib>
#include <cstring>

namespace qa {

namespace {

const char* getLockedLabel(const ObjectNameTable* table, uint32_t name) {
  if (!table)
    return nullptr;
  NameTableLock lock(table);
  return getLabel(table, name);
}

bool setLockedLabel(ObjectNameTable* table, uint32_t name, char* text) {
  if (!table)
    return false;
  NameTableLock lock(table);
  return setLabel(table, name, text);
}

} // namespace

#define QA_DEFINE_LABEL_OPERATIONS(Kind)                                      \
  const char* get##Kind##Label(const ObjectNameTable* table, uint32_t name) { \
    return getLockedLabel(table, name);                                       \
  }                                                                           \
  bool set##Kind##Label(ObjectNameTable* table, uint32_t name, char* text) {  \
    return setLockedLabel(table, name, text);                                 \
  }
#define OBJECT_LABEL_NAMESPACE(Identifier, Kind, Table) QA_DEFINE_LABEL_OPERATIONS(Kind)
#include "core/context/LabelNamespaces.def"
QA_DEFINE_LABEL_OPERATIONS(Sync)
#undef QA_DEFINE_LABEL_OPERATIONS

namespace {

/// A label holds at most this many characters.
constexpr int32_t kMaxLabelCharacters = int32_t(kMaxLabelLength) - 1;

/// The namespace a label call addresses: the table whose lock guards its
/// labels, and its two label operations.
struct LabelNamespace {
  ObjectNameTable* table;
  const char* (*get)(GlContext* ctx, uint32_t name);
  bool (*set)(GlContext* ctx, uint32_t name, char* text);
};

ObjectNameTable* glslTable(GlContext* ctx) {
  return ctx->glslTableCell ? ctx->glslTableCell->table : nullptr;
}

LabelNamespace glslNamespace(GlContext* ctx) {
  return {glslTable(ctx),
          [](GlContext* c, uint32_t name) -> const char* {
            return glslTable(c) ? getObjectLabel(c->glslTableCell, name) : nullptr;
          },
          [](GlContext* c, uint32_t name, char* text) {
            return glslTable(c) && setGlslObjectLabel(c->glslTableCell, name, text);
          }};
}

LabelNamespace pipelineNamespace(GlContext* ctx) {
  return {ctx->pipelineManager ? ctx->pipelineManager->pipelineNames : nullptr,
          [](GlContext* c, uint32_t name) { return getPipelineLabel(c->pipelineManager, name); },
          [](GlContext* c, uint32_t name, char* text) {
            return setPipelineLabel(c->pipelineManager, name, text);
          }};
}

LabelNamespace syncNamespace(GlContext* ctx) {
  return {ctx->syncTable,
          [](GlContext* c, uint32_t name) { return getSyncLabel(c->syncTable, name); },
          [](GlContext* c, uint32_t name, char* text) {
            return setSyncLabel(c->syncTable, name, text);
          }};
}

/// The namespace of an identifier; false for an identifier outside the
/// label table and for display lists outside the compatibility profile.
bool findLabelNamespace(GlContext* ctx, GLenum identifier, LabelNamespace& out) {
  if (identifier == kGlDisplayList && ctx->version.profile != ProfileCompatibility)
    return false;
  switch (identifier) {
#define OBJECT_LABEL_NAMESPACE(Identifier, Kind, Table)                                    \
  case Identifier:                                                                         \
    out = {ctx->Table,                                                                     \
           [](GlContext* c, uint32_t name) { return get##Kind##Label(c->Table, name); },   \
           [](GlContext* c, uint32_t name, char* text) {                                   \
             return set##Kind##Label(c->Table, name, text);                                \
           }};                                                                             \
    return true;
#include "core/context/LabelNamespaces.def"
  case GL_SHADER:
  case GL_PROGRAM:
    out = glslNamespace(ctx);
    return true;
  case GL_PROGRAM_PIPELINE:
    out = pipelineNamespace(ctx);
    return true;
  default:
    return false;
  }
}

/// The sync name of a GLsync handle: its low 32 bits.
uint32_t syncName(const void* ptr) { return uint32_t(reinterpret_cast<uintptr_t>(ptr)); }

/// The text argument of glObjectLabel and glObjectPtrLabel as a new malloc
/// copy, or null when the call removes the label. handleValid is false for
/// name 0 and for a null sync handle. False, with the error recorded, when
/// the call fails.
bool copyLabelArgument(GlContext* ctx, bool handleValid, GLsizei length, const GLchar* label,
                       char*& text) {
  text = nullptr;
  if (length < 0 && !label) {
    if (handleValid)
      return true;
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  if (length < 0)
    length = GLsizei(strnlen(label, kMaxLabelLength));
  if (length > kMaxLabelCharacters || !handleValid) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  if (length == 0 || !label)
    return true;
  text = static_cast<char*>(std::malloc(size_t(length) + 1));
  if (!text) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  std::memcpy(text, label, size_t(length));
  text[length] = '\0';
  return true;
}

/// Gives the namespace a copied text; GL_INVALID_VALUE, with the copy
/// released, for a name the namespace does not know.
void storeLabel(GlContext* ctx, const LabelNamespace& space, uint32_t name, char* text) {
  if (space.set(ctx, name, text))
    return;
  std::free(text);
  recordGlError(ctx, GL_INVALID_VALUE);
}

/// Copies a name's label out under the namespace's lock: as much of it as
/// fits bufSize with a terminator (nothing for bufSize 0), its length
/// without the terminator to length; with no buffer, the whole length.
/// False for a name the namespace does not know.
bool readLabel(GlContext* ctx, const LabelNamespace& space, uint32_t name, GLsizei bufSize,
               GLsizei* length, GLchar* label) {
  NameTableLock lock(space.table);
  const char* text = space.get(ctx, name);
  if (!text)
    return false;
  size_t available = std::strlen(text);
  size_t copied = available;
  if (label) {
    copied = bufSize == 0 ? 0 : available < size_t(bufSize) ? available : size_t(bufSize) - 1;
    if (bufSize > 0) {
      std::memcpy(label, text, copied);
      label[copied] = '\0';
    }
  }
  if (length)
    *length = GLsizei(copied);
  return true;
}

void readLabelOrFail(GlContext* ctx, const LabelNamespace& space, uint32_t name, GLsizei bufSize,
                     GLsizei* length, GLchar* label) {
  if (!readLabel(ctx, space, name, bufSize, length, label))
    recordGlError(ctx, GL_INVALID_VALUE);
}

} // namespace

void APIENTRY glObjectLabel(GLenum identifier, GLuint name, GLsizei length, const GLchar* label) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  char* text = nullptr;
  if (!copyLabelArgument(ctx, name != 0, length, label, text))
    return;
  LabelNamespace space;
  if (!findLabelNamespace(ctx, identifier, space)) {
    std::free(text);
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  storeLabel(ctx, space, name, text);
}

void APIENTRY glGetObjectLabel(GLenum identifier, GLuint name, GLsizei bufSize, GLsizei* length,
                               GLchar* label) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if ((label && bufSize < 0) || name == 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  LabelNamespace space;
  if (!findLabelNamespace(ctx, identifier, space)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  readLabelOrFail(ctx, space, name, bufSize, length, label);
}

void APIENTRY glObjectPtrLabel(const void* ptr, GLsizei length, const GLchar* label) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  char* text = nullptr;
  if (!copyLabelArgument(ctx, ptr != nullptr, length, label, text))
    return;
  storeLabel(ctx, syncNamespace(ctx), syncName(ptr), text);
}

void APIENTRY glGetObjectPtrLabel(const void* ptr, GLsizei bufSize, GLsizei* length,
                                  GLchar* label) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if ((label && bufSize < 0) || !ptr) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  readLabelOrFail(ctx, syncNamespace(ctx), syncName(ptr), bufSize, length, label);
}

} // namespace qa
