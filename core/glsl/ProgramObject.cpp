// A program object's own operations: attachment, the glGetProgramiv
// answers, the allowed draw modes of its stages, the stage-combination
// check of program and pipeline links, and the small operations that the
// link, use and teardown paths share.
#include "core/glsl/ProgramObject.h"

#include "core/context/ContextVersion.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/PipelineManager.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl/ShaderObjects.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

namespace {

// The kind value by which checkStageCombination tells a pipeline from a program; pipelines skip
// the GLES stage requirements and the refusal of mixed compute stages.
constexpr GLenum kGlProgramPipeline = 0x825A;
constexpr GLenum kGlQuads = 0x0007;
// The ARB geometry-shader names of the three geometry rows.
constexpr GLenum kGlGeometryVerticesOutArb = 0x8DDA;
constexpr GLenum kGlGeometryInputTypeArb = 0x8DDB;
constexpr GLenum kGlGeometryOutputTypeArb = 0x8DDC;

// The values of one program parameter: up to three, or an error.
struct ParameterAnswer {
  // Zeroed up front, so an answer that sets one value leaves no stray data in the other two.
  GLint values[3] = {};
  // How many values are copied to the caller's buffer. With 0 the buffer stays untouched, and the
  // count is independent of error: an answer can both write a default and record an error.
  uint32_t count = 1;
  GLenum error = GL_NO_ERROR;
};

// The common answer: one value and no error, relying on the defaults of count and error.
ParameterAnswer single(GLint value) {
  ParameterAnswer answer;
  answer.values[0] = value;
  return answer;
}

// A row that needs a stage the program lacks: \p written is stored (when
// the row writes anything) and GL_INVALID_OPERATION recorded.
ParameterAnswer missingStage(uint32_t written = 0, GLint value = 0) {
  // The value fills all three slots, so a three-value row such as the compute work group size can
  // use the same helper by passing 3 as the count.
  ParameterAnswer answer;
  answer.count = written;
  answer.values[0] = answer.values[1] = answer.values[2] = value;
  answer.error = GL_INVALID_OPERATION;
  return answer;
}

// A name the program does not answer: nothing written, GL_INVALID_ENUM.
ParameterAnswer unknownParameter() {
  ParameterAnswer answer;
  answer.count = 0;
  answer.error = GL_INVALID_ENUM;
  return answer;
}

bool hasStage(const ProgramObject& program, uint32_t stage) { return program.stages[stage] != nullptr; }

// Either extension is enough, the ARB or the EXT one. Without both, GL_PROGRAM_SEPARABLE is
// answered like an unknown name.
bool offersSeparateShaderObjects(const GlContext* ctx) {
  const uint8_t* enabled = ctx->info.extensions.enabled;
  return enabled[Ext_GL_ARB_separate_shader_objects] || enabled[Ext_GL_EXT_separate_shader_objects];
}

// Null while the program has no metadata; callers must test for that. The inner call resolves to
// the overload that takes the metadata itself.
const ProgramUniformsImpl* uniformStoreOf(const ProgramObject& program) {
  return program.metadata ? &uniformStoreOf(*program.metadata) : nullptr;
}

// Reads the list held by the metadata, not the program's own xfbVaryings member, so a change to
// that member alone does not alter the query answers. Null when there is no metadata or it carries
// no list.
const XfbVaryingList* linkedXfbVaryings(const ProgramObject& program) {
  return program.metadata ? program.metadata->xfbVaryings : nullptr;
}

// Lengths include the terminating null, as GL expects: a longest name of "position" gives 9.
// Built-in and located attributes both take part, and a stage with neither gives 0 rather than 1.
uint32_t longestAttributeName(const ShaderMetadataImpl& vertex) {
  size_t longest = 0;
  for (const BuiltinAttributeEntry& entry : vertex.builtinAttributes)
    longest = std::max(longest, entry.name.size() + 1);
  for (const __GLshaderAttribute& entry : vertex.attributeLocations.entries)
    longest = std::max(longest, entry.name.size() + 1);
  return uint32_t(longest);
}

// The vertex stage's variant is compiled when its cache is made, so the
// attribute table is final once the stage exists.
ParameterAnswer attributeAnswer(const ProgramObject& program, GLenum pname) {
  // All three tests are needed before the lookups below, which dereference both the metadata and
  // its vertex entry. A program without a vertex stage has no attributes, so 0 is a valid answer
  // and no error is recorded.
  if (!hasStage(program, kVertexStage) || !program.metadata || !program.metadata->mShadersMetadata[kVertexStage])
    return single(0);
  const ProgramMetadataImpl& metadata = *program.metadata;
  if (pname == GL_ACTIVE_ATTRIBUTES)
    return single(GLint(metadata.getActiveAttributeCount()));
  return single(GLint(longestAttributeName(*metadata.mShadersMetadata[kVertexStage])));
}

// Unlike the other compute-independent rows this one writes three values. Without a compute stage
// or a local size it writes three zeros and records GL_INVALID_OPERATION.
ParameterAnswer computeSizeAnswer(const ProgramObject& program) {
  const ComputeLocalSize* size = program.metadata ? program.metadata->getLocalSize() : nullptr;
  if (!hasStage(program, kComputeStage) || !size)
    return missingStage(3, 0);
  ParameterAnswer answer;
  answer.count = 3;
  const int32_t sizes[3] = {size->x, size->y, size->z};
  // A dimension of -1 is reported as 1, so a stored size of 8, -1, -1 is answered as 8, 1, 1.
  for (uint32_t i = 0; i < 3; ++i)
    answer.values[i] = sizes[i] == -1 ? 1 : sizes[i];
  return answer;
}

// Without a geometry stage nothing is written to the caller's buffer, in contrast to the
// tessellation rows, which write a default along with the error.
ParameterAnswer geometryAnswer(const ProgramObject& program, GLint value) {
  return hasStage(program, kGeometryStage) ? single(value) : missingStage();
}

// Needs both the stage and its layout. If either is absent, one 0 is written and
// GL_INVALID_OPERATION recorded.
ParameterAnswer tessControlAnswer(const ProgramObject& program) {
  const TessControlPair* layout = program.metadata ? program.metadata->getTessControlLayout() : nullptr;
  if (!hasStage(program, kTessControlStage) || !layout)
    return missingStage(1, 0);
  return single(layout->outputVertexCount);
}

// Byte 0 means triangles and 2 isolines; any other value is reported as quads.
GLint tessGenMode(uint8_t mode) { return mode == 0 ? GL_TRIANGLES : mode == 2 ? GL_ISOLINES : kGlQuads; }
// The layout's spacing byte: 0 equal, 1 fractional even, 2 fractional odd.
GLint tessGenSpacing(uint8_t spacing) {
  return spacing == 1 ? GL_FRACTIONAL_EVEN : spacing == 2 ? GL_FRACTIONAL_ODD : GL_EQUAL;
}

// The four tessellation-evaluation rows; without a TES each writes its
// default and records GL_INVALID_OPERATION.
ParameterAnswer tessEvalAnswer(const ProgramObject& program, GLenum pname) {
  const TessEvalLayoutValues* layout = program.metadata ? program.metadata->getTessEvalLayout() : nullptr;
  // Evaluated once for the four rows: layout is dereferenced below only where this is true, so the
  // null test must stay part of it.
  const bool present = hasStage(program, kTessEvaluationStage) && layout;
  switch (pname) {
  case GL_TESS_GEN_MODE:
    return present ? single(tessGenMode(layout->primitiveMode)) : missingStage(1, kGlQuads);
  case GL_TESS_GEN_SPACING:
    return present ? single(tessGenSpacing(layout->spacing)) : missingStage(1, GL_EQUAL);
  case GL_TESS_GEN_VERTEX_ORDER:
    return present ? single(layout->vertexOrder ? GL_CCW : GL_CW) : missingStage(1, GL_CCW);
  // programParameter sends four names here, so the default case is GL_TESS_GEN_POINT_MODE. A name
  // added to that dispatch would need its own case, or it would be answered as point mode.
  default:
    return present ? single(layout->pointMode ? 1 : 0) : missingStage(1, 0);
  }
}

// A missing list is not an error: the length and the count are 0 and the mode is
// GL_INTERLEAVED_ATTRIBS, which is also GL's initial mode.
ParameterAnswer xfbAnswer(const ProgramObject& program, GLenum pname) {
  const XfbVaryingList* list = linkedXfbVaryings(program);
  switch (pname) {
  case GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH:
    return single(list && list->getCount() ? GLint(list->getMaxNameLength()) : 0);
  case GL_TRANSFORM_FEEDBACK_BUFFER_MODE:
    return single(list && list->isSeparate() ? GL_SEPARATE_ATTRIBS : GL_INTERLEAVED_ATTRIBS);
  default:
    return single(list ? GLint(list->getCount()) : 0);
  }
}

// Without metadata each of these rows answers 0 and no error. The default case serves
// GL_ACTIVE_ATOMIC_COUNTER_BUFFERS, the one remaining name that programParameter routes here.
ParameterAnswer uniformStoreAnswer(const ProgramObject& program, GLenum pname) {
  const ProgramUniformsImpl* store = uniformStoreOf(program);
  if (!store)
    return single(0);
  switch (pname) {
  case GL_ACTIVE_UNIFORMS:
    return single(GLint(store->mActiveUniformCount));
  case GL_ACTIVE_UNIFORM_MAX_LENGTH:
    return single(GLint(store->getActiveUniformMaxLength()));
  case GL_ACTIVE_UNIFORM_BLOCKS:
    return single(GLint(store->mUniformBlockCount));
  case GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH:
    return single(GLint(store->getUniformBlockMaxNameLength()));
  default:
    return single(GLint(store->getActiveAtomicCounterBufferCount()));
  }
}

GLint attachedShaderCount(const ProgramObject& program) {
  // Hidden shaders are the driver's own: they are not counted.
  GLint count = 0;
  for (uint32_t i = 0; i < program.attachedShaders.count; ++i)
    count += program.attachedShaders.members[i]->hidden ? 0 : 1;
  return count;
}

// Maps a parameter name to its answer without touching the caller's buffer or the context's error
// state; getParameteriv and getParameterfv do both from the returned value. It should be reached
// through answerParameter, which first readies the uniform storage for the binary length row.
ParameterAnswer programParameter(ProgramObject& program, GlContext* ctx, GLenum pname) {
  switch (pname) {
  case GL_PROGRAM_BINARY_RETRIEVABLE_HINT:
    return single(program.binaryRetrievableHint);
  case GL_PROGRAM_SEPARABLE:
    if (!offersSeparateShaderObjects(ctx))
      return unknownParameter();
    return single(program.metadata ? program.metadata->separable : 0);
  case GL_COMPUTE_WORK_GROUP_SIZE:
    return computeSizeAnswer(program);
  case GL_PROGRAM_BINARY_LENGTH:
    return single(program.linked ? GLint(programBinaryLength(program, ctx)) : 0);
  case GL_GEOMETRY_SHADER_INVOCATIONS:
    // A stored count of -1 is reported as 1, the invocation count GLSL gives a geometry shader
    // that declares none.
    return geometryAnswer(program, program.gsInvocations == -1 ? 1 : program.gsInvocations);
  case GL_GEOMETRY_VERTICES_OUT:
  case kGlGeometryVerticesOutArb:
    return geometryAnswer(program, program.gsVerticesOut);
  case GL_GEOMETRY_INPUT_TYPE:
  case kGlGeometryInputTypeArb:
    return geometryAnswer(program, program.gsInputType);
  case GL_GEOMETRY_OUTPUT_TYPE:
  case kGlGeometryOutputTypeArb:
    return geometryAnswer(program, program.gsOutputType);
  case GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH:
  case GL_ACTIVE_UNIFORM_BLOCKS:
  case GL_ACTIVE_UNIFORMS:
  case GL_ACTIVE_UNIFORM_MAX_LENGTH:
  case GL_ACTIVE_ATOMIC_COUNTER_BUFFERS:
    return uniformStoreAnswer(program, pname);
  case kGlObjectTypeArb:
    return single(GLint(program.kind));
  case GL_DELETE_STATUS:
    return single(program.deleteStatus);
  case GL_LINK_STATUS:
    return single(program.linked);
  case GL_VALIDATE_STATUS:
    return single(program.validateStatus);
  case GL_INFO_LOG_LENGTH:
    // The length counts the terminating null, but an empty log gives 0, not 1: a log of 10
    // characters is answered as 11.
    return single(program.infoLog.length() ? GLint(program.infoLog.length() + 1) : 0);
  case GL_ATTACHED_SHADERS:
    return single(attachedShaderCount(program));
  case GL_ACTIVE_ATTRIBUTES:
  case GL_ACTIVE_ATTRIBUTE_MAX_LENGTH:
    return attributeAnswer(program, pname);
  case GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH:
  case GL_TRANSFORM_FEEDBACK_BUFFER_MODE:
  case GL_TRANSFORM_FEEDBACK_VARYINGS:
    return xfbAnswer(program, pname);
  case GL_TESS_CONTROL_OUTPUT_VERTICES:
    return tessControlAnswer(program);
  case GL_TESS_GEN_MODE:
  case GL_TESS_GEN_SPACING:
  case GL_TESS_GEN_VERTEX_ORDER:
  case GL_TESS_GEN_POINT_MODE:
    return tessEvalAnswer(program, pname);
  default:
    return unknownParameter();
  }
}

// The query of GL_PROGRAM_BINARY_LENGTH measures the binary, which needs
// the uniform storage of the program ready.
ParameterAnswer answerParameter(ProgramObject& program, GlContext* ctx, GLenum pname) {
  // An unlinked program is answered with 0 and never measured, so its storage is not prepared
  // here.
  if (pname == GL_PROGRAM_BINARY_LENGTH && program.linked && !program.uniformStorageReady)
    ensureUniformStorage(program, ctx);
  return programParameter(program, ctx, pname);
}

// Grows the set to hold one more member; false when out of memory (the set
// is unchanged then).
bool reserveMember(AttachedShaderSet& set) {
  if (set.count < set.capacity)
    return true;
  // Capacity starts at 4 and doubles, giving 4, 8, 16, so a run of attachments reallocates rarely.
  uint32_t capacity = set.capacity ? set.capacity * 2 : 4;
  auto* grown = static_cast<ShaderObject**>(std::malloc(capacity * sizeof(ShaderObject*)));
  if (!grown)
    return false;
  // An empty set may still have a null members pointer, which memcpy must not be given.
  if (set.count)
    std::memcpy(grown, set.members, set.count * sizeof(ShaderObject*));
  std::free(set.members);
  set.members = grown;
  set.capacity = capacity;
  return true;
}

/// The stage-combination refusals, with their message numbers.
struct CombinationMessage {
  uint32_t number;
  const char* text;
};

// The values index kCombinationMessages, so both lists must keep the same order. ComputeWithOthers
// is 5 and selects the sixth entry, number 4349.
enum CombinationRefusal : uint32_t {
  NoShaders,
  NoVertexShader,
  NoFragmentShader,
  GeometryWithoutVertex,
  TessellationWithoutVertex,
  ComputeWithOthers,
};

constexpr CombinationMessage kCombinationMessages[] = {
    {4298, "Link called without any attached shader objects."},
    {4317, "Vertex shader object not attached."},
    {4322, "Fragment shader object not attached."},
    {4331, "Geometry shader object: no attached vertex shader object."},
    {4337, "Tessellation shader object: no attached vertex shader object."},
    {4349, "Program contains combination of compute and non-compute shaders."},
};

constexpr const char* kCombinationCategory = "PO Link";
constexpr const char* kCombinationSource = "core/glsl/p_program_objects";

// Logs the refusal to the object's info log and always returns false, so checkStageCombination can
// report and fail in one return statement.
bool refuseCombination(ProgramObject& object, CombinationRefusal refusal) {
  const CombinationMessage& message = kCombinationMessages[refusal];
  object.infoLog.appendLine(kCombinationCategory, kCombinationSource, int32_t(message.number), message.text);
  return false;
}

constexpr uint32_t bit(uint32_t stage) { return 1u << stage; }

} // namespace

// Returns a mask in which bit n stands for the draw mode whose GL value is n: GL_POINTS is bit 0
// and GL_PATCHES, value 14, is bit 14 or 0x4000. The tessellation tests come before the geometry
// one because, with tessellation active, the geometry stage is fed by the tessellator and its
// input type no longer limits the draw call.
uint32_t allowedDrawModes(uint32_t stageMask, uint8_t gsInputType) {
  constexpr uint32_t kPatchesOnly = 0x4000;
  constexpr uint32_t kEveryMode = 0x7FFF;
  if (stageMask & bit(kTessControlStage))
    return stageMask & bit(kTessEvaluationStage) ? kPatchesOnly : 0;
  if (stageMask & bit(kTessEvaluationStage))
    return kPatchesOnly;
  if (!(stageMask & bit(kGeometryStage)))
    return kEveryMode;
  switch (gsInputType) {
  case GL_POINTS:
    return 0x1;
  case GL_LINES:
    // Bits 1, 2 and 3: lines, line loops and line strips all feed a geometry shader that takes
    // lines.
    return 0xE;
  case GL_TRIANGLES:
    // Bits 4, 5 and 6: triangles, strips and fans.
    return 0x70;
  case GL_LINES_ADJACENCY:
    // Bits 10 and 11, the list and strip forms with adjacency; the triangle case below uses bits
    // 12 and 13 in the same way.
    return 0xC00;
  case GL_TRIANGLES_ADJACENCY:
    return 0x3000;
  default:
    // Every other input value, the unset 255 among them, leaves every mode
    // to the draw-time checks.
    return kEveryMode;
  }
}

// Frees what the object owns, but not its references to shaders or stage programs, whose release
// needs a context. destroyProgramObject drops those first and also frees the label, so a program
// should be ended through it rather than by a bare delete.
ProgramObject::~ProgramObject() {
  std::free(samplerElements);
  samplerElements = nullptr;
  samplerElementCount = 0;
  pipelines.clear();
  ProgramMetadata::release(binaryMetadata);
  ProgramMetadata::release(metadata);
  binaryMetadata = metadata = nullptr;
  xfbVaryings.names.clear();
  fragDataBindings = FragOutputBindingMap();
  attribBindings = LocationBindingMap();
  storageBlockBindings.clear();
  destroyProgramUniformStorage(uniformStorage);
  uniformStorage = nullptr;
  // Frees the pointer array alone; the shaders it listed must have been detached by now.
  std::free(attachedShaders.members);
}

void ProgramObject::construct(uint32_t objectName, ObjectFactoryOps* owner) {
  constructWithKind(objectName, kGlProgramObjectArb);
  // Must follow constructWithKind, which resets factory to null.
  factory = owner;
}

void ProgramObject::constructWithKind(uint32_t objectName, GLenum objectKind) {
  name = objectName;
  factory = nullptr;
  // The count starts at 1 for the creator's own reference. Relaxed order is enough while no other
  // thread can see the object.
  refCount.store(1, std::memory_order_relaxed);
  kind = objectKind;
}

// Refuses an object that is not a shader and one that is already attached, leaving the GL error
// for those to the caller. Success adds a reference, so the shader outlives its deletion by name
// while attached. With names 3, 7 and 9 present, attaching 5 finds position 1 and shifts two
// pointers.
AttachResult ProgramObject::attachShader(GlContext* ctx, ShaderObject* shader) {
  if (shader->kind != kGlShaderObjectArb)
    return AttachResult::Refused;
  AttachedShaderSet& set = attachedShaders;
  ShaderObject** end = set.members + set.count;
  // Ordered by GL name, not by address: the link merges a stage's shaders
  // in this order and its log names them in it, so the order must not
  // follow where the heap placed each shader.
  ShaderObject** at = std::lower_bound(set.members, end, shader,
                                       [](const ShaderObject* a, const ShaderObject* b) { return a->name < b->name; });
  if (at != end && *at == shader)
    return AttachResult::Refused;
  // Kept as an index because reserveMember may move the array, after which the iterator would
  // point into freed memory.
  size_t position = size_t(at - set.members);
  // Room is secured before anything is shifted or retained, so running out of memory leaves the
  // set and the shader's reference count as they were.
  if (!reserveMember(set)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return AttachResult::OutOfMemory;
  }
  std::memmove(set.members + position + 1, set.members + position, (set.count - position) * sizeof(ShaderObject*));
  set.members[position] = shader;
  ++set.count;
  retainObject(shader);
  return AttachResult::Attached;
}

bool ProgramObject::detachShader(GlContext* ctx, uint32_t shaderName) {
  return detachShaderByName(this, ctx, shaderName);
}

// Values are written before the error is recorded, and both can happen: GL_TESS_GEN_MODE without
// an evaluation stage stores the quads default and raises GL_INVALID_OPERATION. The buffer must
// hold three values for GL_COMPUTE_WORK_GROUP_SIZE.
void ProgramObject::getParameteriv(GlContext* ctx, GLenum parameter, GLint* out) {
  const ParameterAnswer answer = answerParameter(*this, ctx, parameter);
  for (uint32_t i = 0; i < answer.count; ++i)
    out[i] = answer.values[i];
  if (answer.error != GL_NO_ERROR)
    recordGlError(ctx, answer.error);
}

// Shares answerParameter with the integer query, so both agree on values and errors; only the
// conversion to float differs.
void ProgramObject::getParameterfv(GlContext* ctx, GLenum parameter, GLfloat* out) {
  const ParameterAnswer answer = answerParameter(*this, ctx, parameter);
  for (uint32_t i = 0; i < answer.count; ++i)
    out[i] = GLfloat(answer.values[i]);
  if (answer.error != GL_NO_ERROR)
    recordGlError(ctx, answer.error);
}

// Hidden shaders count here, unlike in the GL_ATTACHED_SHADERS answer.
bool ProgramObject::hasAttachedShaderOfType(GLenum type) const {
  for (uint32_t i = 0; i < attachedShaders.count; ++i)
    if (attachedShaders.members[i]->shaderType == type)
      return true;
  return false;
}

// Built from the stage programs present, not from the attached shaders, so attaching or detaching
// a shader does not by itself change the mask.
uint32_t ProgramObject::stageMask() const {
  uint32_t mask = 0;
  for (uint32_t s = 0; s < kProgramStages; ++s)
    if (stages[s])
      mask |= bit(s);
  return mask;
}

// True when at least one bit of the mask is set; false as well when there is no fragment metadata
// to ask.
bool ProgramObject::testFragmentMetadataFlags(uint16_t mask) const {
  if (!metadata || !metadata->mShadersMetadata[kFragmentStage])
    return false;
  return (metadata->mShadersMetadata[kFragmentStage]->mPackedFlags & mask) != 0;
}

// Worked out afresh on each call, so it follows stage changes such as those of
// dropDefaultTessControl without any cached value to refresh.
uint32_t ProgramObject::currentAllowedDrawModes() const { return qa::allowedDrawModes(stageMask(), gsInputType); }

// Returns true when the mask may be linked; otherwise one message goes to the info log, for the
// first rule broken. The order of tests therefore decides what the user reads: geometry plus
// compute without vertex is reported as geometry without vertex, not as a compute mix.
bool ProgramObject::checkStageCombination(uint32_t mask, const ContextVersion& api) {
  if (mask == 0)
    return refuseCombination(*this, NoShaders);
  // A separable program may hold any subset of stages, since other programs can supply the rest.
  // The empty mask is tested earlier and refused even then.
  if (separable)
    return true;
  const bool pipeline = kind == kGlProgramPipeline;
  // GLES programs without compute need both vertex and fragment stages. Elsewhere a lone fragment
  // stage passes, and a GLES mask with compute goes on to the mixing test below.
  if (!pipeline && api.gles && !(mask & bit(kComputeStage))) {
    if (!(mask & bit(kVertexStage)))
      return refuseCombination(*this, NoVertexShader);
    if (!(mask & bit(kFragmentStage)))
      return refuseCombination(*this, NoFragmentShader);
    return true;
  }
  if (!(mask & bit(kVertexStage))) {
    if (mask & bit(kGeometryStage))
      return refuseCombination(*this, GeometryWithoutVertex);
    if (mask & (bit(kTessControlStage) | bit(kTessEvaluationStage)))
      return refuseCombination(*this, TessellationWithoutVertex);
  }
  // Compute alone passes because clearing its bit leaves 0; compute with a fragment stage leaves a
  // nonzero rest and is refused.
  if (!pipeline && (mask & bit(kComputeStage)) && (mask & ~bit(kComputeStage)))
    return refuseCombination(*this, ComputeWithOthers);
  return true;
}

// Replaces all earlier bindings with those of the linked metadata. Blocks the manager returns as
// null keep 0, and a binding of 16 or above also becomes 0, so stored values stay within 0 to 15.
void ProgramObject::resetStorageBlockBindings(const ProgramMetadataImpl& linked) {
  constexpr uint32_t kStorageBindingPoints = 16;
  const __GLssboManager& blocks = linked.mStorageBlocks;
  storageBlockBindings.assign(blocks.getBlockCount(), 0);
  for (uint32_t b = 0; b < blocks.getBlockCount(); ++b)
    if (const __GLstorageBlock* block = blocks.getBlock(b))
      storageBlockBindings[b] = block->binding < kStorageBindingPoints ? block->binding : 0;
}

const __GLssboManager* ProgramObject::storageBlockManager() const {
  return metadata ? &metadata->mStorageBlocks : nullptr;
}

// Does nothing unless the metadata marks its control stage as the default one, so a control shader
// supplied by the application is kept. Stage, metadata entry and flag are cleared together, which
// makes a second call harmless and removes the stage from stageMask.
void ProgramObject::dropDefaultTessControl(GlContext* ctx, bool drop) {
  if (!drop || !metadata || !metadata->hasDefaultTessControl)
    return;
  metadata->hasDefaultTessControl = 0;
  if (stages[kTessControlStage])
    HardwareProgram::release(stages[kTessControlStage], ctx);
  stages[kTessControlStage] = nullptr;
  metadata->setShaderMetadata(kTessControlStage, nullptr);
}

// Resets the compile state of attached shaders that compiled successfully. The others are left
// alone, and the shaders stay attached.
void ProgramObject::releaseAttachedCompileResults() {
  for (uint32_t i = 0; i < attachedShaders.count; ++i)
    if (attachedShaders.members[i]->compileStatus)
      resetCompileState(*attachedShaders.members[i]);
}

void ProgramObject::releaseStages(GlContext* ctx) {
  // Iterates by reference so that the slots themselves become null; a copy would leave pointers to
  // released programs behind.
  for (HardwareProgram*& stage : stages) {
    if (stage)
      HardwareProgram::release(stage, ctx);
    stage = nullptr;
  }
}

void ProgramObject::notifyPipelines(GlContext* ctx, uint32_t programName) {
  for (ProgramPipelineObject* pipeline : pipelines)
    notifyPipelineOfProgramChange(pipeline, ctx, programName);
}

void ProgramObject::appendShaderLog(GlContext* ctx, uint32_t shaderName) {
  ShaderObject* shader = findUsableShader(ctx, shaderName);
  if (!shader)
    return;
  GLint length = 0;
  shader->getParameteriv(ctx, GL_INFO_LOG_LENGTH, &length);
  // An empty log has length 0, yet one byte is still allocated so that there is room for the
  // terminator.
  const size_t size = length > 0 ? size_t(length) : 1;
  char* text = static_cast<char*>(std::malloc(size));
  if (!text) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  getObjectInfoLog(ctx->glslTableCell, ctx, shaderName, GLsizei(size), nullptr, text);
  infoLog.appendLine("Shader compiler", "", 0, text);
  std::free(text);
}

// The output is overwritten even on failure, with null, so the caller must not pass a pointer it
// still needs to release.
bool createEmptyProgramMetadata(const ShaderPlatformBlock* platform, ProgramMetadataImpl** metadata) {
  *metadata = ProgramMetadata::create();
  return *metadata != nullptr;
}

// Returns null on any allocation failure and records no GL error itself. A partly built program
// goes through the normal teardown, which releases whichever parts were already made.
ProgramObject* createProgramObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  ProgramObject* program = new (std::nothrow) ProgramObject();
  if (!program)
    return nullptr;
  program->construct(name, factory);
  program->uniformStorage = createProgramUniformStorage(ctx);
  if (!program->uniformStorage || !createEmptyProgramMetadata(nullptr, &program->binaryMetadata)) {
    destroyProgramObject(ctx, program);
    return nullptr;
  }
  return program;
}

// Has the program managers of contexts with entries in the variant cache forget this name. It
// consults the first stage present and then returns, so a program without stages has nothing to do
// here.
void unregisterFromContexts(ProgramObject& program, uint32_t name) {
  for (HardwareProgram* stage : program.stages) {
    if (!stage)
      continue;
    if (ShaderVariantCache* cache = stage->cache())
      for (const GlContext* user : contextsWithEntries(*cache))
        if (user->programManager)
          user->programManager->forgetSeen(name);
    return;
  }
}

// The order matters: unregistering reads the variant cache through the stages, so it must precede
// releaseStages, and both the shaders and the stages must be let go while the context and the
// object are still at hand.
void destroyProgramObject(GlContext* ctx, ProgramObject* program) {
  unregisterFromContexts(*program, program->name);
  detachAllShaders(program, ctx);
  program->releaseStages(ctx);
  std::free(program->label);
  delete program;
}

// The name is looked up again, and the kind test must come before the cast because the lookup can
// yield an object that is not a program. A null pipeline or an unknown name is ignored.
void notifyPipelineOfProgramChange(ProgramPipelineObject* pipeline, GlContext* ctx, uint32_t programName) {
  GlslObject* object = findGlslObject(ctx, programName);
  if (pipeline && object && object->kind == kGlProgramObjectArb)
    reapplyProgramToPipeline(*pipeline, ctx, *static_cast<ProgramObject*>(object), programName);
}

} // namespace qa
