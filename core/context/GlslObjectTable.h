// The GLSL object table: shaders and programs share one namespace. New
// objects take the lowest free name; a deleted shader or program keeps its
// name until the last attachment or binding lets go of it. Contexts that
// share objects have separate cells pointing at one table.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
class ObjectNameTable;
struct GlslObject;

/// The context's cell: the table it uses.
struct GlslNameTableCell {
  ObjectNameTable* table;
};

/// Makes the cell and its table with the bucket hint; records
/// GL_OUT_OF_MEMORY (and leaves the cell or its table null) on failure.
GlslNameTableCell* createGlslNameTableCell(GlContext* ctx, int32_t bucketHint);

/// glCreateShader and glCreateProgram (type GL_PROGRAM_OBJECT_ARB),
/// locked: the new object's name, or 0 with the name freed again.
uint32_t createShaderProgramObject(GlslNameTableCell* cell, GlContext* ctx, GLenum type);

/// Creates an object of a type under name (the caller holds the lock);
/// the name, or 0 with the error of a type the context does not accept.
uint32_t createShaderObjectOfType(GlslNameTableCell* cell, GlContext* ctx, GLenum type,
                                  uint32_t name);

/// The core of glDeleteShader and glDeleteProgram, locked.
void deleteShaderProgramObjectInCell(GlslNameTableCell* cell, GlContext* ctx, uint32_t name);

/// Drops one reference of an object from outside the table's own
/// operations (a binding letting go): takes the table's lock.
void releaseShaderProgramObjectLocked(GlslObject* object, GlContext* ctx);

/// glAttachShader's core, locked: GL_INVALID_OPERATION when either name has
/// no object or the program refuses the shader, GL_OUT_OF_MEMORY when the
/// program's set cannot grow.
void attachShaderToProgram(GlslNameTableCell* cell, GlContext* ctx, uint32_t programName,
                           uint32_t shaderName);

/// glDetachShader's core, locked: GL_INVALID_OPERATION when either name has
/// no object or the shader is not attached to the program.
void detachShaderFromProgram(GlslNameTableCell* cell, GlContext* ctx, uint32_t programName,
                             uint32_t shaderName);

/// glGetAttachedShaders' core, locked: writes at most maxCount names of the
/// program's attached shaders in the set's order and stores the number
/// written in count when it is given. GL_INVALID_OPERATION when the name
/// is not a program, GL_INVALID_VALUE for a negative maxCount.
void getAttachedShaderNames(GlslNameTableCell* cell, GlContext* ctx, uint32_t programName,
                            int32_t maxCount, int32_t* count, uint32_t* names);

/// glGetInfoLogARB and the shader and program info-log queries, locked:
/// GL_INVALID_OPERATION for a name without object, then the copy rules of
/// copyInfoLogText().
void getObjectInfoLog(GlslNameTableCell* cell, GlContext* ctx, uint32_t name, int32_t bufSize,
                      int32_t* length, char* buffer);

/// The label of a name (glGetObjectLabel), locked; null for a name that is
/// not in use.
const char* getObjectLabel(GlslNameTableCell* cell, uint32_t name);

/// Replaces a name's label with a malloc text (null removes it), locked;
/// false, with the text left to the caller, for a name not in use.
bool setGlslObjectLabel(GlslNameTableCell* cell, uint32_t name, char* text);

/// The copy rules of the info-log queries: GL_INVALID_VALUE for a negative
/// bufSize; bufSize 0 writes nothing; otherwise at most bufSize - 1
/// characters and a terminating zero. The length written (without the
/// zero) goes to length when it is given.
void copyInfoLogText(const char* infoLog, GlContext* ctx, int32_t bufSize, int32_t* length,
                     char* buffer);

/// The share context's table becomes ctx's (under the name-table mutex).
void shareGlslNameTable(GlslNameTableCell* shareCell, GlContext* ctx);

/// Context destruction: drops the context's use of the table and frees
/// the cell.
void destroyGlslNameTable(GlContext* ctx, GlslNameTableCell*& slot);

} // namespace qa
