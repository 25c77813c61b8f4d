// The GLSL object table's cell, creation, deletion, sharing and release.
#include "core/context/GlslObjectTable.h"

#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

// The factory of a type, or null for a type the context does not accept
// (with the error recorded).
ObjectFactoryOps* factoryForType(GlContext* ctx, GLenum type) {
  const ContextVersion& version = ctx->version;
  // Contexts with gles2OrLater set filter the type first, so a refusal there is GL_INVALID_ENUM.
  // GL_COMPUTE_SHADER with gles31OrLater clear ends here, although the switch below has a factory
  // for it.
  if (version.gles2OrLater) {
    bool accepted = type == GL_FRAGMENT_SHADER || type == GL_VERTEX_SHADER ||
                    type == kGlProgramObjectArb || type == GL_GEOMETRY_SHADER ||
                    (version.gles31OrLater &&
                     (type == GL_TESS_EVALUATION_SHADER || type == GL_TESS_CONTROL_SHADER ||
                      type == GL_COMPUTE_SHADER));
    if (!accepted) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return nullptr;
    }
  }
  switch (type) {
  case GL_FRAGMENT_SHADER: return getFragmentShaderFactoryOps();
  case GL_VERTEX_SHADER: return getVertexShaderFactoryOps();
  case kGlProgramObjectArb: return getProgramFactoryOps();
  case GL_GEOMETRY_SHADER: return getGeometryShaderFactoryOps();
  case GL_TESS_EVALUATION_SHADER: return getTessEvaluationShaderFactoryOps();
  case GL_TESS_CONTROL_SHADER: return getTessControlShaderFactoryOps();
  case GL_COMPUTE_SHADER: return getComputeShaderFactoryOps();
  default:
    // Reached when gles2OrLater is clear, since the filter above has already turned unknown types
    // away otherwise. The same bad type therefore gives GL_INVALID_OPERATION here and
    // GL_INVALID_ENUM there.
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
}

// The last user of a table releases every object with the GLSL rule and
// frees the table.
void dropTableUse(GlContext* ctx, ObjectNameTable* table) {
  // shareCount counts the cells that point at the table. Going from 2 to 1 leaves it to the other
  // cell; going from 1 to 0 destroys it.
  if (--table->shareCount == 0)
    destroyNameTable(ctx, table);
}

} // namespace

GlslNameTableCell* createGlslNameTableCell(GlContext* ctx, int32_t bucketHint) {
  GlslNameTableCell* cell =
      static_cast<GlslNameTableCell*>(std::calloc(1, sizeof(GlslNameTableCell)));
  if (!cell) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  cell->table = createNameTable(NameSpace::Glsl, bucketHint);
  // The cell is returned even without a table, so a non-null result does not prove success: the
  // caller has to look at cell->table too. destroyGlslNameTable() accepts such a half-made cell.
  if (!cell->table)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  return cell;
}

uint32_t createShaderProgramObject(GlslNameTableCell* cell, GlContext* ctx, GLenum type) {
  ObjectNameTable* table = cell->table;
  // One lock spans reserving the name, creating the object and undoing a failure, so other users
  // of a shared table never see the steps in between.
  NameTableLock lock(table);
  uint32_t name = reserveLowestName(table);
  if (name == 0)
    return 0;
  // A refused type or a failed insertion gives 0, which differs from the reserved name. The
  // reservation is then undone, or each failed call would use up a name.
  if (createShaderObjectOfType(cell, ctx, type, name) != name) {
    deleteGlslNames(table, ctx, name, 1);
    return 0;
  }
  return name;
}

uint32_t createShaderObjectOfType(GlslNameTableCell* cell, GlContext* ctx, GLenum type,
                                  uint32_t name) {
  // The factory is chosen before the table is touched, so a type that is not accepted leaves no
  // entry behind.
  ObjectFactoryOps* factory = factoryForType(ctx, type);
  if (!factory || !insertGlslObject(cell->table, ctx, factory, name))
    return 0;
  return findObject(cell->table, name) ? name : 0;
}

void deleteShaderProgramObjectInCell(GlslNameTableCell* cell, GlContext* ctx, uint32_t name) {
  // No lock is taken here because deleteShaderProgramObject() takes it itself.
  deleteShaderProgramObject(cell->table, ctx, name);
}

void releaseShaderProgramObjectLocked(GlslObject* object, GlContext* ctx) {
  // The table's mutex is the recursive name-table mutex, so a release that
  // a locked operation reaches may take it again.
  NameTableLock lock(object->ownerTable);
  // This may destroy the object, so ownerTable is read for the lock beforehand, and a caller
  // without another reference must not use the object afterwards.
  releaseShaderProgramObject(object, ctx);
}

void attachShaderToProgram(GlslNameTableCell* cell, GlContext* ctx, uint32_t programName,
                           uint32_t shaderName) {
  ObjectNameTable* table = cell->table;
  NameTableLock lock(table);
  auto* program = static_cast<GlslObject*>(findObject(table, programName));
  auto* shader = static_cast<GlslObject*>(findObject(table, shaderName));
  // The kind test is what makes the cast to ShaderObject below valid. The program side needs no
  // such test: a shader passed as programName reaches the base attachShader(), which refuses.
  if (!program || !shader || shader->kind != kGlShaderObjectArb) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // An attachment that runs out of memory has recorded GL_OUT_OF_MEMORY.
  if (program->attachShader(ctx, static_cast<ShaderObject*>(shader)) == AttachResult::Refused)
    recordGlError(ctx, GL_INVALID_OPERATION);
}

void detachShaderFromProgram(GlslNameTableCell* cell, GlContext* ctx, uint32_t programName,
                             uint32_t shaderName) {
  ObjectNameTable* table = cell->table;
  NameTableLock lock(table);
  auto* program = static_cast<GlslObject*>(findObject(table, programName));
  // The tests run left to right, so detachShader() is called once both names are known to have
  // objects. A shader given as the program fails through the base version, which returns false.
  if (!program || !findObject(table, shaderName) || !program->detachShader(ctx, shaderName))
    recordGlError(ctx, GL_INVALID_OPERATION);
}

void getAttachedShaderNames(GlslNameTableCell* cell, GlContext* ctx, uint32_t programName,
                            int32_t maxCount, int32_t* count, uint32_t* names) {
  ObjectNameTable* table = cell->table;
  NameTableLock lock(table);
  auto* object = static_cast<GlslObject*>(findObject(table, programName));
  if (!object || !object->isProgram()) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // Tested before the conversion to uint32_t below: -1 would become 4294967295 and the limit would
  // vanish. A bad program name is reported first, even when maxCount is negative too.
  if (maxCount < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const AttachedShaderSet& set = static_cast<ProgramObject*>(object)->attachedShaders;
  // With three shaders attached and maxCount 2, two names are written and count receives 2, not 3.
  // With maxCount 0 names is not touched and count receives 0.
  uint32_t written = std::min(set.count, uint32_t(maxCount));
  for (uint32_t i = 0; i < written; ++i)
    names[i] = set.members[i]->name;
  if (count)
    *count = int32_t(written);
}

void getObjectInfoLog(GlslNameTableCell* cell, GlContext* ctx, uint32_t name, int32_t bufSize,
                      int32_t* length, char* buffer) {
  ObjectNameTable* table = cell->table;
  NameTableLock lock(table);
  auto* object = static_cast<GlslObject*>(findObject(table, name));
  if (!object) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // The copy happens under the lock because the text belongs to the object's log.
  copyInfoLogText(getInfoLogText(object), ctx, bufSize, length, buffer);
}

const char* getObjectLabel(GlslNameTableCell* cell, uint32_t name) {
  NameTableLock lock(cell->table);
  return getLabel(cell->table, name);
}

bool setGlslObjectLabel(GlslNameTableCell* cell, uint32_t name, char* text) {
  NameTableLock lock(cell->table);
  return setLabel(cell->table, name, text);
}

void copyInfoLogText(const char* infoLog, GlContext* ctx, int32_t bufSize, int32_t* length,
                     char* buffer) {
  if (bufSize < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  size_t copied = 0;
  // Skipping size 0 keeps the subtraction below from wrapping around and leaves buffer untouched,
  // so it may be null then; length still receives 0.
  if (bufSize > 0) {
    size_t available = infoLog ? std::strlen(infoLog) : 0;
    // For a log of 10 characters and bufSize 4, three characters are copied, the zero goes to
    // buffer[3] and length receives 3.
    copied = std::min(available, size_t(bufSize) - 1);
    if (copied)
      std::memcpy(buffer, infoLog, copied);
    buffer[copied] = '\0';
  }
  if (length)
    *length = int32_t(copied);
}

void shareGlslNameTable(GlslNameTableCell* shareCell, GlContext* ctx) {
  ObjectNameTable* shared = shareCell->table;
  // The new use is counted before the old one is dropped. If both cells already share this table,
  // its count goes up and back down without reaching 0, so the table survives.
  ++shared->shareCount;
  shared->shared = 1;
  if (!shared->mutex)
    shared->mutex = nameTableMutex;
  GlslNameTableCell* own = ctx->glslTableCell;
  dropTableUse(ctx, own->table);
  // The context keeps its own cell and just the pointer inside changes, so holders of the cell
  // reach the shared table from now on.
  own->table = shared;
}

void destroyGlslNameTable(GlContext* ctx, GlslNameTableCell*& slot) {
  GlslNameTableCell* cell = slot;
  if (cell && cell->table)
    dropTableUse(ctx, cell->table);
  std::free(cell);
  // Clearing the caller's slot makes a second call harmless: the cell is then null, nothing is
  // dropped and free() ignores null.
  slot = nullptr;
}

} // namespace qa
