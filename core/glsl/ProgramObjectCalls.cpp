// The program object's operations behind three entry points: the stage the
// glProgramUniform calls start from, glProgramParameteri's parameter table
// and the block-binding half of glGetProgramResourceiv.
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/ProgramEntryChecks.h"
#include "core/glsl/ProgramInterface.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <algorithm>

namespace qa {
namespace {

constexpr uint32_t kTessControlStageIndex = 1;
constexpr uint32_t kNoActiveStage = 6;
/// Storage block indices the binding query answers.
constexpr GLuint kMaxStorageBlockIndex = 79;

/// Program query result codes the binding answers give.
constexpr uint32_t kQueryBadIndex = 2;
constexpr uint32_t kQueryMissingBlock = 9;
constexpr uint32_t kQueryBindingOutOfRange = 10;

//===-- glProgramParameteri ------------------------------------------------===//

enum class ParameterField : uint8_t {
  BinaryRetrievableHint,
  Separable,
  GsInvocations,
  GsVerticesOut,
  GsInputType,
  GsOutputType,
};

constexpr GLint kBooleans[] = {0, 1};
constexpr GLint kGeometryInputs[] = {GL_POINTS, GL_LINES, GL_TRIANGLES, GL_LINES_ADJACENCY, GL_TRIANGLES_ADJACENCY};
constexpr GLint kGeometryOutputs[] = {GL_POINTS, GL_LINE_STRIP, GL_TRIANGLE_STRIP};

/// One parameter: its values are either the listed ones or the range
/// first to last.
struct ParameterRow {
  GLenum pname;
  ParameterField field;
  const GLint* listed;
  uint32_t listedCount;
  GLint first;
  GLint last;
  /// Known only to contexts offering separate shader objects.
  bool needsSeparateShaderObjects;
};

template <size_t N>
constexpr ParameterRow listedRow(GLenum pname, ParameterField field, const GLint (&values)[N], bool separate = false) {
  return {pname, field, values, uint32_t(N), 0, 0, separate};
}
constexpr ParameterRow rangeRow(GLenum pname, ParameterField field, GLint first, GLint last) {
  return {pname, field, nullptr, 0, first, last, false};
}

constexpr ParameterRow kParameterRows[] = {
    listedRow(GL_PROGRAM_BINARY_RETRIEVABLE_HINT, ParameterField::BinaryRetrievableHint, kBooleans),
    listedRow(GL_PROGRAM_SEPARABLE, ParameterField::Separable, kBooleans, true),
    rangeRow(GL_GEOMETRY_SHADER_INVOCATIONS, ParameterField::GsInvocations, 1, 32),
    rangeRow(GL_GEOMETRY_VERTICES_OUT, ParameterField::GsVerticesOut, 1, 256),
    rangeRow(GL_GEOMETRY_VERTICES_OUT_ARB, ParameterField::GsVerticesOut, 1, 256),
    listedRow(GL_GEOMETRY_INPUT_TYPE, ParameterField::GsInputType, kGeometryInputs),
    listedRow(GL_GEOMETRY_INPUT_TYPE_ARB, ParameterField::GsInputType, kGeometryInputs),
    listedRow(GL_GEOMETRY_OUTPUT_TYPE, ParameterField::GsOutputType, kGeometryOutputs),
    listedRow(GL_GEOMETRY_OUTPUT_TYPE_ARB, ParameterField::GsOutputType, kGeometryOutputs),
};

const ParameterRow* findParameterRow(GLenum pname) {
  for (const ParameterRow& row : kParameterRows)
    if (row.pname == pname)
      return &row;
  return nullptr;
}

bool rowAccepts(const ParameterRow& row, GLint value) {
  if (!row.listed)
    return value >= row.first && value <= row.last;
  return std::find(row.listed, row.listed + row.listedCount, value) != row.listed + row.listedCount;
}

bool offersSeparateShaderObjects(const GlContext* ctx) {
  const uint8_t* enabled = ctx->info.extensions.enabled;
  return enabled[Ext_GL_ARB_separate_shader_objects] || enabled[Ext_GL_EXT_separate_shader_objects];
}

void storeParameter(ProgramObject& program, ParameterField field, GLint value) {
  switch (field) {
  case ParameterField::BinaryRetrievableHint:
    program.binaryRetrievableHint = uint8_t(value);
    return;
  case ParameterField::Separable:
    program.separable = uint8_t(value);
    return;
  case ParameterField::GsInvocations:
    program.gsInvocations = value;
    return;
  case ParameterField::GsVerticesOut:
    program.gsVerticesOut = value;
    return;
  case ParameterField::GsInputType:
    program.gsInputType = uint8_t(value);
    return;
  case ParameterField::GsOutputType:
    program.gsOutputType = uint8_t(value);
    return;
  }
}

//===-- GL_BUFFER_BINDING --------------------------------------------------===//

/// The binding of a block, answered from the program's own tables: the
/// value and its result code. \p write is false for a code that writes
/// nothing.
struct BindingAnswer {
  GLint value = 0;
  uint32_t code = 0;
  bool write = true;
};

BindingAnswer uniformBlockBinding(const ProgramObject& program, GLuint index, const GLint* params) {
  if (index >= kMaxUniformBlocks || !params)
    return {0, kQueryBadIndex, false};
  const RuntimeUniformBlock* block =
      program.uniformStorage ? program.uniformStorage->uniformBlocks[index].get() : nullptr;
  if (!block)
    return {0, kQueryMissingBlock, true};
  if (block->binding > kMaxUniformBlockBinding)
    return {0, kQueryBindingOutOfRange, true};
  return {GLint(block->binding), 0, true};
}

BindingAnswer storageBlockBinding(const ProgramObject& program, GLuint index, const GLint* params) {
  if (index > kMaxStorageBlockIndex || !params || index >= program.storageBlockBindings.size())
    return {0, kQueryBadIndex, false};
  return {GLint(program.storageBlockBindings[index]), 0, true};
}

/// The walk of a block interface's props: runs of other props go to the
/// metadata query, each GL_BUFFER_BINDING is answered here. Every value
/// lands at the next free place of \p params, so a run of several values
/// (GL_ACTIVE_VARIABLES) moves the props after it along, and nothing is
/// written past \p bufSize. Stops at the first non-zero code, which it
/// answers; the values written are counted in \p written.
uint32_t walkBlockProps(const ProgramObject& program, GLenum programInterface, GLuint index, GLsizei propCount,
                        const GLenum* props, GLsizei bufSize, GLsizei& written, GLint* params) {
  GLsizei runStart = 0;
  auto flushRun = [&](GLsizei end) -> uint32_t {
    if (end <= runStart)
      return 0;
    GLsizei runWritten = 0;
    const uint32_t code =
        getProgramResourceiv(*program.metadata, programInterface, index, end - runStart, props + runStart,
                             bufSize - written, &runWritten, params ? params + written : nullptr);
    if (!code)
      written += runWritten;
    return code;
  };
  for (GLsizei k = 0; k < propCount; ++k) {
    if (props[k] != GL_BUFFER_BINDING)
      continue;
    if (uint32_t code = flushRun(k))
      return code;
    runStart = k + 1;
    const BindingAnswer answer = programInterface == GL_UNIFORM_BLOCK ? uniformBlockBinding(program, index, params)
                                                                      : storageBlockBinding(program, index, params);
    if (answer.write && written < bufSize) {
      params[written] = answer.value;
      ++written;
    }
    if (answer.code)
      return answer.code;
  }
  return flushRun(propCount);
}

} // namespace

uint32_t ProgramObject::firstActiveStage() const {
  const bool hiddenTessControl = metadata && metadata->hasDefaultTessControl;
  for (uint32_t stage = 0; stage < kProgramStages; ++stage) {
    if (!stages[stage] || (stage == kTessControlStageIndex && hiddenTessControl))
      continue;
    return stage;
  }
  return kNoActiveStage;
}

void ProgramObject::setParameter(GlContext* ctx, GLenum pname, GLint value) {
  const ParameterRow* row = findParameterRow(pname);
  if (!row || (row->needsSeparateShaderObjects && !offersSeparateShaderObjects(ctx))) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!rowAccepts(*row, value)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  storeParameter(*this, row->field, value);
}

GLenum ProgramObject::getProgramResourceiv(GlContext* ctx, GLenum programInterface, GLuint index, GLsizei propCount,
                                           const GLenum* props, GLsizei bufSize, GLsizei* length, GLint* params) {
  if (!metadata)
    return GL_OUT_OF_MEMORY;
  if (firstActiveStage() == 0)
    refreshDeferredVertexStage(*this, ctx, false);
  GLsizei written = 0;
  uint32_t code = 0;
  if (programInterface != GL_UNIFORM_BLOCK && programInterface != GL_SHADER_STORAGE_BLOCK)
    code = qa::getProgramResourceiv(*metadata, programInterface, index, propCount, props, bufSize, &written, params);
  else
    code = walkBlockProps(*this, programInterface, index, propCount, props, bufSize, written, params);
  // A failed query leaves the caller's length as it was, but for a storage
  // block or buffer variable the program lacks, which answers none.
  if (length && (!code || (code == ProgramQueryResult::InvalidValue && bufSize >= 0 && metadata->linked &&
                           isAbsentStorageResource(*metadata, programInterface, index))))
    *length = code ? 0 : written;
  const GLenum error = glErrorForQueryResult(code);
  if (error)
    recordGlError(ctx, error);
  return error;
}

} // namespace qa
