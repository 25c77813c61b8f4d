// GLSL shader and program objects as the GLSL object name table sees them:
// the common base, and the release rule under which a deleted shader or
// program keeps its name until its last user lets go of it.
#pragma once

#include "core/context/ObjectNameTable.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct ShaderObject;

/// What attaching a shader to a program did.
enum class AttachResult : uint8_t {
  Attached,
  /// Not a shader, already attached, or the object is no program.
  Refused,
  /// The program's set could not grow; GL_OUT_OF_MEMORY is recorded.
  OutOfMemory,
};

/// Common base of shader and program objects kept in the GLSL table.
struct GlslObject : NamedObjectHeader {
  virtual ~GlslObject() = default;
  /// Programs take one reference of an attached shader; the base refuses.
  virtual AttachResult attachShader(GlContext* ctx, ShaderObject* shader) {
    return AttachResult::Refused;
  }
  virtual bool detachShader(GlContext* ctx, uint32_t shaderName) { return false; }
  /// glGetObjectParameter*ARB and the shader and program queries; the base
  /// answers the parameters every GLSL object has.
  virtual void getParameterfv(GlContext* ctx, GLenum parameter, GLfloat* out);
  virtual void getParameteriv(GlContext* ctx, GLenum parameter, GLint* out);
  virtual bool isProgram() const { return false; }

  /// GL_SHADER_OBJECT_ARB or GL_PROGRAM_OBJECT_ARB.
  GLenum kind = 0;
  /// Set by glDeleteShader or glDeleteProgram.
  uint8_t deleteStatus = 0;
  /// Every lookup treats a hidden object as unusable; attached hidden
  /// objects are not counted.
  uint8_t hidden = 0;
  /// What glGet*InfoLog report (no prefixes).
  ObjectInfoLog infoLog;
  /// The same lines with their category and name prefixes; a shader's
  /// receives the front end's second log.
  ObjectInfoLog taggedLog{true, true};
  /// The GLSL table that holds the object.
  ObjectNameTable* ownerTable = nullptr;
};

/// The parameters every GLSL object answers: GL_OBJECT_TYPE_ARB,
/// GL_DELETE_STATUS, GL_INFO_LOG_LENGTH (length plus one, 0 when empty) and
/// GL_ATTACHED_SHADERS (0 for an object without attachments); any other
/// parameter records GL_INVALID_OPERATION and leaves out alone.
void getGlslObjectParameteriv(GlslObject* object, GlContext* ctx, GLenum parameter, GLint* out);
/// getGlslObjectParameteriv() converted to float.
void getGlslObjectParameterfv(GlslObject* object, GlContext* ctx, GLenum parameter, GLfloat* out);

/// The characters of an object's info log (never null).
const char* getInfoLogText(const GlslObject* object);

/// insertNewObject() on the GLSL table; the new object learns its table.
bool insertGlslObject(ObjectNameTable* table, GlContext* ctx, ObjectFactoryOps* factory,
                      uint32_t name);

/// deleteObjectNames() on the GLSL table.
void deleteGlslNames(ObjectNameTable* table, GlContext* ctx, uint32_t first, uint32_t count);

/// Drops one reference of a shader or program. When only the table's
/// reference is left and the object was deleted, its name is freed and the
/// object destroyed. The caller holds the table's lock when it has one.
void releaseShaderProgramObject(GlslObject* object, GlContext* ctx);

/// The core of glDeleteShader and glDeleteProgram, locked: flags the object
/// deleted and frees its name at once only when nothing else uses it.
/// GL_INVALID_VALUE for a name without object; name 0 does nothing.
void deleteShaderProgramObject(ObjectNameTable* table, GlContext* ctx, uint32_t name);

} // namespace qa
