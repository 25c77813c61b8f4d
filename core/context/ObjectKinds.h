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
#include <set>
#include <vector>

namespace qa {

/// Stages of a program: VS, TCS, TES, GS, FS, CS.
constexpr uint32_t kProgramStages = 6;

/// An assembly program: the assembly front end's object (core/arb/ArbProgram.h).
struct ArbProgram;

/// A program pipeline object: a GLSL object on the program record, defined
/// by the program layer (core/glsl/ProgramPipeline.h).
struct ProgramPipelineObject;

struct CompileResult;
class ProgramMetadataImpl;
class __GLssboManager;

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
  /// Frees the kept text of the last successful compile.
  void releaseKeptCompileText();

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
  /// Set when glShaderSource replaced the text of a successful compile:
  /// that compile's strings and hash, which a link compiles again when the
  /// compile's result is gone (a program links a shader's last successful
  /// compile). Dropped by the next glCompileShader.
  struct KeptCompileText {
    char** sources = nullptr;
    uint32_t* sourceLengths = nullptr;
    uint32_t sourceCount = 0;
    uint64_t sourceHash = 0;
    bool held = false;
  } keptCompile;
};

/// The stage code of a shader type: VS 0, TCS 1, TES 2, GS 3, FS 4, CS 5;
/// any other type counts as VS.
uint8_t shaderStageCode(GLenum shaderType);

/// The shaders attached to a program: ordered by their GL names, without
/// duplicates; every member holds one reference of its shader.
struct AttachedShaderSet {
  ShaderObject** members = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

class HardwareProgram;
class ProgramUniformStorage;
struct ContextVersion;
struct LinkResult;

/// One stage that samples a sampler element: the stage (0 VS .. 5 CS), its
/// index in the hardware context's per-stage arrays and the element's
/// binding-table slot there.
struct SamplerStageEntry {
  uint8_t stage;
  int32_t hardwareStage;
  int32_t bindingSlot;
};

/// One element of a sampler uniform (rebuilt zeroed by every link, filled
/// when the uniform storage is made ready; core/glsl/SamplerBinding.h).
struct ProgramSamplerElement {
  /// TextureTargetClass 0-11 of the sampler.
  uint32_t targetClass;
  /// The sampler's GL type.
  uint32_t samplerType;
  /// The element's current texture unit: the unit word of its first
  /// stage's sampler record, which the uniform setters keep, or of its
  /// location's value slot when no stage samples it. Null until built.
  const uint32_t* unit;
  SamplerStageEntry stageEntries[kProgramStages];
  uint32_t stageEntryCount;
};

/// A GL program object: the request of its next link (attached shaders,
/// bindings, transform-feedback varyings, geometry values) and the products
/// of the last one (metadata, one HardwareProgram per linked stage, the
/// run-time uniform storage). Its operations live with the program layer
/// (core/glsl/ProgramObject.h).
struct ProgramObject : GlslObject {
  ~ProgramObject() override;
  /// Accepts a shader object that is not attached yet and takes one
  /// reference of it; refuses any other object. When the set cannot grow,
  /// records GL_OUT_OF_MEMORY on ctx and leaves the set as it was.
  AttachResult attachShader(GlContext* ctx, ShaderObject* shader) override;
  bool detachShader(GlContext* ctx, uint32_t shaderName) override;
  /// glGetProgramiv and the ARB object query of a program.
  void getParameterfv(GlContext* ctx, GLenum parameter, GLfloat* out) override;
  void getParameteriv(GlContext* ctx, GLenum parameter, GLint* out) override;
  bool isProgram() const override { return true; }
  /// True when an attached shader has shaderType \p type (an ES program
  /// takes one shader of each type).
  bool hasAttachedShaderOfType(GLenum type) const;
  /// Bit s set when stages[s] holds a HardwareProgram.
  uint32_t stageMask() const;
  /// The first stage (0 VS .. 5 CS) that holds a HardwareProgram, passing
  /// over the tessellation-control stage when the metadata marks it as the
  /// driver's default one; 6 when no stage qualifies.
  uint32_t firstActiveStage() const;
  /// glProgramParameteri's core: stores \p value for the next link, or
  /// records GL_INVALID_VALUE for a value the parameter does not take and
  /// GL_INVALID_ENUM for a parameter the context does not know.
  void setParameter(GlContext* ctx, GLenum pname, GLint value);
  /// glGetProgramResourceiv's core after the entry point's lookup. The
  /// block interfaces answer GL_BUFFER_BINDING from the program's own
  /// bindings and hand the runs of other props to the metadata's query;
  /// nothing is written at or past params[bufSize]. Returns the GL error it
  /// recorded, 0 when none, or GL_OUT_OF_MEMORY, not recorded, for a
  /// program without metadata.
  GLenum getProgramResourceiv(GlContext* ctx, GLenum programInterface, GLuint index, GLsizei propCount,
                              const GLenum* props, GLsizei bufSize, GLsizei* length, GLint* params);

  /// Fills the head of a new program: kind GL_PROGRAM_OBJECT_ARB, \p owner
  /// as its factory, one reference. The fields start at their initial
  /// values.
  void construct(uint32_t objectName, ObjectFactoryOps* owner);
  /// The same with the given kind and no owner (pipeline objects).
  void constructWithKind(uint32_t objectName, GLenum objectKind);
  /// False without metadata or fragment stage; else whether the fragment
  /// stage's 16-bit metadata flag word has a bit of \p mask.
  bool testFragmentMetadataFlags(uint16_t mask) const;
  /// The allowed-draw-modes mask of the current stages.
  uint32_t currentAllowedDrawModes() const;
  /// Whether the stages of \p mask (bit s for stage s) make an acceptable
  /// program or pipeline in a context of \p api; a refusal appends its
  /// "PO Link" line to the info log.
  bool checkStageCombination(uint32_t mask, const ContextVersion& api);
  /// One binding per shader storage block of \p metadata: the block's
  /// link binding, 0 when it is 16 or more.
  void resetStorageBlockBindings(const ProgramMetadataImpl& metadata);
  /// With \p drop, a program whose metadata marks its tessellation-control
  /// stage as the driver's default one loses that stage: the mark, the
  /// stage's HardwareProgram and its metadata.
  void dropDefaultTessControl(GlContext* ctx, bool drop);
  /// Releases the compile result of every attached compiled shader (after
  /// a run of the linker).
  void releaseAttachedCompileResults();
  /// Drops the program's reference of each stage (for \p ctx, which may be
  /// null) and clears stages.
  void releaseStages(GlContext* ctx);
  /// Logs, metadata and pipeline shape from the link; with \p release the
  /// old stages are released too. Nothing when the result has no metadata.
  void adoptLinkResult(GlContext* ctx, LinkResult& result, bool release);
  /// The program state after its stages are built: geometry values,
  /// sampler elements, uniform upload, allowed draw modes, link serial.
  /// False on an allocation failure (GL_OUT_OF_MEMORY recorded).
  bool finishLink(GlContext* ctx);
  /// Lets go of every link product: stages, storage, metadata.
  void releaseLinkProducts(GlContext* ctx);
  /// "OGL_testProgramBinary": saves the linked program as a binary,
  /// releases its link products and loads them back from the binary.
  bool testBinaryReload(GlContext* ctx);
  /// Tells each pipeline holding the program that it changed.
  void notifyPipelines(GlContext* ctx, uint32_t programName);
  /// Appends the info log of shader \p shaderName as one "Shader compiler"
  /// line.
  void appendShaderLog(GlContext* ctx, uint32_t shaderName);
  /// The storage-block set of the current link (the blocks with their
  /// per-stage lists) the buffer bindings follow; null without metadata.
  const __GLssboManager* storageBlockManager() const;

  AttachedShaderSet attachedShaders;

  uint32_t samplerElementCount = 0;
  /// samplerElementCount records, malloc'd.
  ProgramSamplerElement* samplerElements = nullptr;
  /// One reference per linked stage (VS, TCS, TES, GS, FS, CS); null for an
  /// absent stage.
  HardwareProgram* stages[kProgramStages] = {};
  /// The geometry values the next link completes a geometry layout with:
  /// primitive types 255 and counts -1 when not set (invocations -1 reads
  /// as 1).
  uint8_t gsInputType = 255;
  uint8_t gsOutputType = 255;
  int32_t gsVerticesOut = -1;
  int32_t gsInvocations = -1;
  /// Raised by every successful finishLink; a re-use of an unchanged
  /// program is then a no-op.
  uint32_t linkSerial = 0;
  /// The PipelineShape of the linked stages.
  uint32_t pipelineShape = 0;
  uint8_t uniformStorageReady = 0;
  /// Some stage has not compiled its variant for the current state yet.
  uint8_t variantsDeferred = 0;
  uint8_t validateRequested = 0;
  /// GL_VALIDATE_STATUS.
  uint8_t validateStatus = 0;
  /// Set at creation and when a sampler uniform's unit changes; the
  /// validation that checks sampler units clears it.
  uint8_t needsSamplerValidation = 1;
  /// GL_LINK_STATUS.
  uint8_t linked = 0;
  /// The run-time uniform records, locations and values; owned, made with
  /// the program (empty, uniformIndexBase 2029).
  ProgramUniformStorage* uniformStorage = nullptr;
  /// The binding point of each shader storage block, by block index.
  std::vector<uint32_t> storageBlockBindings;
  /// The glBindAttribLocation bindings the next link places by.
  LocationBindingMap attribBindings;
  /// The glBindFragDataLocation(Indexed) bindings the next link places by.
  FragOutputBindingMap fragDataBindings;
  /// The location of the vertex stage's draw-parameters driver uniform.
  int32_t drawParametersLocation = -1;
  /// The uniform locations of a plain vertex and fragment program.
  std::vector<int32_t> fastPathLocations;
  int32_t fastPathFirst = 0;
  int32_t fastPathSecond = 0;
  /// GL_PROGRAM_BINARY_RETRIEVABLE_HINT.
  uint8_t binaryRetrievableHint = 0;
  /// GL_PROGRAM_SEPARABLE.
  uint8_t separable = 0;
  /// The last link took the geometry values from its geometry stage.
  uint8_t gsInfoValid = 0;
  /// Active transform-feedback uses of the program.
  int32_t activeXfbUseCount = 0;
  /// The glTransformFeedbackVaryings request the next link captures by.
  TransformFeedbackVaryingList xfbVaryings;
  /// Per hardware stage (core/glsl/SamplerBinding.h), one flag for each of
  /// the first eight sampler elements.
  uint8_t samplerStageFlags[kProgramStages][8] = {};
  /// Bit n set when draw mode n may draw with this program.
  uint32_t allowedDrawModes = 0x7FFF;
  /// The pipelines that hold this program in a stage.
  std::set<ProgramPipelineObject*> pipelines;
  /// The metadata of the current link products; one reference.
  ProgramMetadataImpl* metadata = nullptr;
  /// Kept beside metadata (the factory gives a new program an empty one);
  /// one reference.
  ProgramMetadataImpl* binaryMetadata = nullptr;
};

/// The program factory's create: a new program (the program layer's
/// construct) with its uniform storage and an empty binaryMetadata; null
/// when any of them cannot be made (nothing kept).
ProgramObject* createProgramObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory);
/// The program factory's destroy: lets go of the attached shaders and the
/// stages, then deletes the program.
void destroyProgramObject(GlContext* ctx, ProgramObject* program);

/// The pipeline factory's create: a pipeline of kind GL_PROGRAM_PIPELINE
/// without owner, with its own metadata and uniform storage; null when any
/// of them cannot be made (nothing kept).
NamedObjectHeader* createProgramPipelineObject(GlContext* ctx, uint32_t name);
/// The pipeline factory's destroy (null ignored): the label and the object.
void destroyProgramPipelineObject(GlContext* ctx, NamedObjectHeader* pipeline);

/// Empties the program's set, then releases every former member with the
/// GLSL release rule (the set is already empty while they run).
void detachAllShaders(ProgramObject* program, GlContext* ctx);

/// Removes the member named shaderName and releases it with the GLSL
/// release rule; false when no member has that name.
bool detachShaderByName(ProgramObject* program, GlContext* ctx, uint32_t shaderName);

/// A compiled display list: the chains glEndList took over from the
/// compiling context's writer. They are never written again, so any
/// context of the share group reads them without a lock while it holds a
/// reference.
struct DisplayList : NamedObjectHeader {
  /// The GPU copy of the list's captured client arrays; owned, null when
  /// the arrays stay in the captured-array chain.
  resources::BufferStore* vertexStore;
  /// The first block of the node chain (core/draw/DisplayListStore.h).
  uint8_t* blocks;
  /// The first chunk of the bulk-data chain.
  uint8_t* data;
  /// The first chunk of the captured-array chain.
  uint8_t* capturedArrays;
};

} // namespace qa
