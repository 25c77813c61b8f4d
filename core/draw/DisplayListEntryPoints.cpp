// The display-list commands: list names (glGenLists, glDeleteLists,
// glIsList), recording control (glNewList, glEndList, glListBase) and the
// calls (glCallList, glCallLists).
//
// The names live in the display-list name table, which the contexts of a
// share group have in common; every table operation holds its lock. A list
// being executed holds a reference, so another context may delete or
// replace it meanwhile: the last release frees it.
#include "core/context/CurrentContext.h"
#include "core/context/DebugOutput.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/GlapiRegistration.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DisplayListArrays.h"
#include "core/draw/DisplayListReplay.h"
#include "core/draw/DisplayListStore.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qa {

namespace {

bool insideBeginEnd(const GlContext* ctx) { return (ctx->flags & kContextFlagInsideBeginEnd) != 0; }

/// Makes table the one the context's calls go through: the debug wrappers'
/// target when they are installed, else the current table.
void switchDispatch(GlContext* ctx, DispatchTable* table) {
  setCurrentDispatch(ctx, table);
  if (ctx->dispatch == &debugDispatch)
    ctx->debugTarget = table;
  else
    ctx->dispatch = table;
}

/// The factory operation insertNewObject calls, handing over a list made
/// before the older one of its name was released.
class MadeListFactory final : public ObjectFactoryOps {
public:
  explicit MadeListFactory(NamedObjectHeader* made) : made(made) {}
  NamedObjectHeader* create(GlContext*, uint32_t) override { return made; }
  void destroy(GlContext* ctx, NamedObjectHeader* object) override {
    getDisplayListFactoryOps()->destroy(ctx, object);
  }

private:
  NamedObjectHeader* made;
};

/// Publishes the compiled chains as the list of the compiling name. The new
/// list is made first and takes the place of an older one without any
/// further allocation, so a failure leaves the older list (and its label)
/// in place. A name without a list loses its pending label. Null when the
/// list cannot be made or linked.
DisplayList* storeCompiledList(GlContext* ctx, resources::BufferStore* vertexStore) {
  ObjectNameTable* table = ctx->displayListTable;
  const uint32_t name = ctx->compilingList;
  NameTableLock lock(table);
  NamedObjectHeader* made = getDisplayListFactoryOps()->create(ctx, name);
  if (!made)
    return nullptr;
  if (!replaceObject(table, ctx, made)) {
    setLabel(table, name, nullptr);
    MadeListFactory handOver(made);
    if (!insertNewObject(table, ctx, &handOver, name))
      return nullptr;
  }
  DisplayList* list = static_cast<DisplayList*>(made);
  list->blocks = ctx->listWriter.nodes.first;
  list->data = ctx->listWriter.data.first;
  list->capturedArrays = ctx->listWriter.capturedArrays.first;
  list->vertexStore = vertexStore;
  return list;
}

/// Finds a list and takes a reference on it, under the table lock.
DisplayList* acquireList(ObjectNameTable* table, uint32_t name) {
  NamedObjectHeader* object = findObject(table, name);
  if (object)
    retainObject(object);
  return static_cast<DisplayList*>(object);
}

/// Runs one list the caller holds a reference on. Other subsystems see the
/// list through displayListExecution while it runs; the value before is
/// restored after, so a nested list hands back its caller's.
void runList(GlContext* ctx, const DisplayList* list) {
  const void* outer = ctx->displayListExecution;
  ctx->displayListExecution = list;
  const uint8_t* block = list->blocks;
  while (block && executeDisplayList(ctx, block))
    std::memcpy(&block, block, sizeof block);
  ctx->displayListExecution = outer;
}

/// One element of a glCallLists array as a name before the base is added.
struct ListNameType {
  GLenum type;
  uint32_t bytes;
  uint32_t (*decode)(const uint8_t* element, uint32_t base);
};

template <typename T> uint32_t decodeInteger(const uint8_t* element, uint32_t base) {
  T value;
  std::memcpy(&value, element, sizeof value);
  return uint32_t(int64_t(value)) + base;
}

/// Big-endian bytes, whatever the host's byte order.
template <uint32_t Bytes> uint32_t decodeBytes(const uint8_t* element, uint32_t base) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < Bytes; ++i)
    value = value << 8 | element[i];
  return value + base;
}

/// The float sum truncated toward zero; a sum that is not a number or lies
/// outside the names names no list.
uint32_t decodeFloat(const uint8_t* element, uint32_t base) {
  float value;
  std::memcpy(&value, element, sizeof value);
  const float sum = value + float(base);
  if (!(sum >= 0.0f && sum < 4294967296.0f))
    return 0;
  return uint32_t(sum);
}

constexpr ListNameType kListNameTypes[] = {
    {GL_BYTE, 1, decodeInteger<int8_t>},          {GL_UNSIGNED_BYTE, 1, decodeInteger<uint8_t>},
    {GL_SHORT, 2, decodeInteger<int16_t>},        {GL_UNSIGNED_SHORT, 2, decodeInteger<uint16_t>},
    {GL_INT, 4, decodeInteger<int32_t>},          {GL_UNSIGNED_INT, 4, decodeInteger<uint32_t>},
    {GL_FLOAT, 4, decodeFloat},                   {GL_2_BYTES, 2, decodeBytes<2>},
    {GL_3_BYTES, 3, decodeBytes<3>},              {GL_4_BYTES, 4, decodeBytes<4>},
};

const ListNameType* findListNameType(GLenum type) {
  for (const ListNameType& row : kListNameTypes)
    if (row.type == type)
      return &row;
  return nullptr;
}

} // namespace

uint32_t listNameElementBytes(uint32_t type) {
  const ListNameType* row = findListNameType(type);
  return row ? row->bytes : 0;
}

GLuint APIENTRY glGenLists(GLsizei range) {
  GlContext* ctx = getCurrentGlContext();
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return 0;
  }
  if (range < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  if (range == 0)
    return 0;
  NameTableLock lock(ctx->displayListTable);
  return reserveNames(ctx->displayListTable, uint32_t(range));
}

void APIENTRY glDeleteLists(GLuint list, GLsizei range) {
  GlContext* ctx = getCurrentGlContext();
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (range < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  NameTableLock lock(ctx->displayListTable);
  deleteObjectNames(ctx->displayListTable, ctx, list, uint32_t(range));
}

GLboolean APIENTRY glIsList(GLuint list) {
  GlContext* ctx = getCurrentGlContext();
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return GL_FALSE;
  }
  if (list == 0)
    return GL_FALSE;
  NameTableLock lock(ctx->displayListTable);
  return isNameGenerated(ctx->displayListTable, list) ? GL_TRUE : GL_FALSE;
}

void APIENTRY glListBase(GLuint base) {
  GlContext* ctx = getCurrentGlContext();
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  ctx->listBase = base;
}

void APIENTRY glNewList(GLuint list, GLenum mode) {
  GlContext* ctx = getCurrentGlContext();
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (list == 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  DispatchTable* table = mode == GL_COMPILE             ? ctx->saveTable
                         : mode == GL_COMPILE_AND_EXECUTE ? ctx->compileExecTable
                                                          : nullptr;
  if (!table) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (ctx->compilingList != 0) {
    // The label is copied under the lock: another context may relabel the
    // name, and the message is posted without the lock held.
    char label[kMaxLabelLength + 1] = "";
    {
      NameTableLock lock(ctx->displayListTable);
      if (const char* current = getLabel(ctx->displayListTable, ctx->compilingList))
        std::snprintf(label, sizeof label, "%s", current);
    }
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION,
                             "glNewList called when display list %d, \"%s\" is already being created",
                             int(ctx->compilingList), label);
    return;
  }
  ctx->compilingList = list;
  ctx->compilingListMode = mode;
  switchDispatch(ctx, table);
  ctx->listWriter = DisplayListWriter{};
  ctx->activeListWriter = &ctx->listWriter;
  ctx->capturedArrayBytes = 0;
}

void APIENTRY glEndList() {
  GlContext* ctx = getCurrentGlContext();
  if (insideBeginEnd(ctx) || ctx->compilingList == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  DisplayListStream& nodes = ctx->listWriter.nodes;
  if (nodes.cursor)
    std::memcpy(nodes.cursor, &kDisplayListEndMarker, 4);
  resources::BufferStore* vertexStore = buildListVertexStore(ctx);
  if (ctx->listError == GL_OUT_OF_MEMORY || !storeCompiledList(ctx, vertexStore)) {
    ctx->listError = 0;
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    freeDisplayListWriterChains(ctx->listWriter);
    if (vertexStore) {
      resources::StoreContext stores = storeContextFor(ctx);
      resources::releaseBufferStore(stores, *vertexStore);
      delete vertexStore;
    }
  }
  ctx->listWriter = DisplayListWriter{};
  ctx->capturedArrayBytes = 0;
  ctx->compilingList = 0;
  ctx->compilingListMode = 0;
  switchDispatch(ctx, ctx->execTable);
}

void APIENTRY glCallList(GLuint list) {
  GlContext* ctx = getCurrentGlContext();
  if (list == 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (ctx->listCallDepth >= kMaxListCallDepth)
    return;
  ObjectNameTable* table = ctx->displayListTable;
  DisplayList* found;
  {
    NameTableLock lock(table);
    found = acquireList(table, list);
  }
  if (!found)
    return;
  ++ctx->listCallDepth;
  runList(ctx, found);
  --ctx->listCallDepth;
  NameTableLock lock(table);
  releaseDisplayList(found, ctx);
}

void APIENTRY glCallLists(GLsizei n, GLenum type, const void* lists) {
  GlContext* ctx = getCurrentGlContext();
  if (n < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (n == 0)
    return;
  const ListNameType* nameType = findListNameType(type);
  if (!nameType) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!lists)
    return;
  // GLsizei is 32-bit, so n references always fit a size_t of 64 bits; the
  // check keeps that true on any host.
  if (size_t(n) > SIZE_MAX / sizeof(DisplayList*)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  DisplayList** found = static_cast<DisplayList**>(std::malloc(size_t(n) * sizeof(DisplayList*)));
  if (!found) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  // The base and every name are read before the first list runs, so a
  // glListBase inside one of them affects only later calls.
  const uint32_t base = ctx->listBase;
  const uint8_t* element = static_cast<const uint8_t*>(lists);
  ObjectNameTable* table = ctx->displayListTable;
  size_t count = 0;
  {
    NameTableLock lock(table);
    for (GLsizei i = 0; i < n; ++i, element += nameType->bytes) {
      const uint32_t name = nameType->decode(element, base);
      if (DisplayList* list = name != 0 ? acquireList(table, name) : nullptr)
        found[count++] = list;
    }
  }
  if (ctx->listCallDepth < kMaxListCallDepth) {
    ++ctx->listCallDepth;
    for (size_t i = 0; i < count; ++i)
      runList(ctx, found[i]);
    --ctx->listCallDepth;
  }
  {
    NameTableLock lock(table);
    for (size_t i = 0; i < count; ++i)
      releaseDisplayList(found[i], ctx);
  }
  std::free(found);
}

} // namespace qa
