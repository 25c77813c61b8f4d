// The least form of the object kinds that the name tables hold, and of the
// operations the factories call on them, until the subsystems that own
// each kind (buffers, framebuffers, textures, programs, display lists...)
// provide their full objects behind these same names.
//
// Each kind embeds its NamedObjectHeader as its base, so the table's header
// pointer and the object pointer convert with static_cast.
#pragma once

#include "core/context/GlslObjects.h"
#include "core/context/ObjectNameTable.h"
#include "core/glsl_fe/program_metadata/FragOutputBindings.h"
#include "core/glsl_fe/program_metadata/XfbVaryingList.h"
// Textures and samplers are the texture subsystem's records.
#include "core/resources/TextureObject.h"
// Sync objects are the sync subsystem's records.
#include "core/resources/SyncObject.h"
// Framebuffers and renderbuffers are the framebuffer subsystem's records.
#include "core/resources/Framebuffer.h"
#include "core/resources/Renderbuffer.h"
// Buffer objects are the buffer subsystem's records.
#include "core/resources/BufferObject.h"
// Vertex array objects are the vertex-array subsystem's records.
#include "core/resources/VertexArrayObject.h"
// Transform feedback objects are the transform-feedback subsystem's records.
#include "core/resources/TransformFeedbackObject.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct ArbProgram : NamedObjectHeader {
  /// 0 vertex, 1 fragment.
  uint32_t programKind;
};

/// A program pipeline object; ended through its own deleting destructor.
struct ProgramPipelineObject : NamedObjectHeader {
  virtual ~ProgramPipelineObject() = default;
};

struct CompileResult;
class ProgramMetadataImpl;

/// A GL shader object: its source strings, the products of its last
/// compile and the compile cache's hash of its source.
struct ShaderObject : GlslObject {
  ~ShaderObject() override;
  /// The shader rows of glGetShaderiv (and the ARB object query): type,
  /// status, log and source lengths; GL_INVALID_ENUM for any other name.
  void getParameterfv(GlContext* ctx, GLenum parameter, GLfloat* out) override;
  void getParameteriv(GlContext* ctx, GLenum parameter, GLint* out) override;
  /// Frees every source string; the shader then has none.
  void releaseSources();

  GLenum shaderType = 0;
  /// The warning count of the last front-end compile.
  int32_t warningCount = 0;
  /// One malloc'd NUL-terminated string per glShaderSource string, with
  /// its byte length (the strings may hold NULs of their own).
  char** sources = nullptr;
  uint32_t* sourceLengths = nullptr;
  uint32_t sourceCount = 0;
  uint8_t compileStatus = 0;
  /// A successful compile's result was released by a link: the status
  /// still reads 1.
  uint8_t compiledReleased = 0;
  /// The last front-end compile's product, owned (destroyCompileResult).
  CompileResult* compileResult = nullptr;
  /// The compile cache's hash of the source (0 when not computed).
  uint64_t sourceHash = 0;
  /// The last compile was answered from the compile cache.
  uint8_t fromCompileCache = 0;
};

/// The stage code of a shader type: VS 0, TCS 1, TES 2, GS 3, FS 4, CS 5;
/// any other type counts as VS.
uint8_t shaderStageCode(GLenum shaderType);

/// The shaders attached to a program: ordered by object identity, without
/// duplicates; every member holds one reference of its shader.
struct AttachedShaderSet {
  ShaderObject** members = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

struct ProgramObject : GlslObject {
  ~ProgramObject() override;
  /// Accepts a shader object that is not attached yet and takes one
  /// reference of it; refuses any other object. When the set cannot grow,
  /// records GL_OUT_OF_MEMORY on ctx and leaves the set as it was.
  AttachResult attachShader(GlContext* ctx, ShaderObject* shader) override;
  bool detachShader(GlContext* ctx, uint32_t shaderName) override;
  void getParameterfv(GlContext* ctx, GLenum parameter, GLfloat* out) override;
  void getParameteriv(GlContext* ctx, GLenum parameter, GLint* out) override;
  bool isProgram() const override { return true; }
  /// True when an attached shader has shaderType \p type (an ES program
  /// takes one shader of each type).
  bool hasAttachedShaderOfType(GLenum type) const;

  AttachedShaderSet attachedShaders;
  /// The metadata of the last link that ran the linker, with its logs and
  /// each linked stage's merged compile; the program holds one reference.
  /// The factory gives a new program an empty one.
  ProgramMetadataImpl* metadata = nullptr;
  /// The geometry parameters the next link completes a geometry layout
  /// with: primitive types 255 and counts -1 when not set (invocations -1
  /// reads as 1).
  uint8_t gsInputType = 255;
  uint8_t gsOutputType = 255;
  int32_t gsVerticesOut = -1;
  int32_t gsInvocations = -1;
  /// GL_PROGRAM_SEPARABLE.
  uint8_t separable = 0;
  /// GL_LINK_STATUS.
  uint8_t linked = 0;
  /// The glBindAttribLocation bindings the next link places by.
  LocationBindingMap attribBindings;
  /// The glBindFragDataLocation(Indexed) bindings the next link places by.
  FragOutputBindingMap fragDataBindings;
  /// The glTransformFeedbackVaryings request the next link captures by.
  TransformFeedbackVaryingList xfbVaryings;
};

/// Empties the program's set, then releases every former member with the
/// GLSL release rule (the set is already empty while they run).
void detachAllShaders(ProgramObject* program, GlContext* ctx);

/// Removes the member named shaderName and releases it with the GLSL
/// release rule; false when no member has that name.
bool detachShaderByName(ProgramObject* program, GlContext* ctx, uint32_t shaderName);

/// A display-list record: four chains of recorded blocks (each block's
/// first word links the next), a data store and a second owned buffer.
struct DisplayList : NamedObjectHeader {
  void* blockChains[4];
  void* dataStore;
  void* ownedBuffer;
};

/// The kind of assembly program the context's current program target makes.
uint32_t currentArbProgramKind(GlContext* ctx);
ArbProgram* createArbProgram(GlContext* ctx, uint32_t programKind, uint32_t name,
                             ObjectFactoryOps* factory);
void destroyArbProgram(GlContext* ctx, ArbProgram* program);

} // namespace qa
