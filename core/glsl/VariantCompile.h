//===- core/glsl/VariantCompile.h - Draw state for the back end -----------===//
//
// A variant compile turns one stage's IntermediateShader and one
// draw-state record into an ExecutableShader through the back end, and on
// the stage's first compile completes its metadata with what only the back
// end knows. Its steps:
//
//  - compileShaderVariant: the whole compile of one variant;
//  - fillVxcStateRecord: the 328-byte VxcStateRecord of one compile, from
//    the module's stage flags and tables and the NosRecord;
//  - applyBlendMaskRule: the render-target blend-state mask reaches the
//    back end only when the fragment code generator asked for it;
//  - the input-table operations a first compile applies to the module's
//    input entries with the back end's input-use table.
//
// All of it runs under the process-wide shader mutex, which guards the
// module.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_VARIANTCOMPILE_H
#define QA_CORE_GLSL_VARIANTCOMPILE_H

#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl/VariantKeys.h"
#include "core/shader_ir/VxcInterface.h"

#include <cstdint>

namespace qa {

class ExecutableShader;
class IntermediateShader;
class ShaderIrModule;
class ShaderMetadata;
struct ShaderCompilerContext;

/// The back end's draw-state record of one compile.
struct VxcStateRecord {
  uint8_t bytes[kVxcStateRecordSize] = {};
};

/// Words of the back end's input-use table, one per input location.
constexpr uint32_t kInputUseWords = 32;

/// Compiles \p shader's module for the draw state \p nos. True on success
/// with a referenced executable in \p outExecutable; false with null there
/// when the back end fails, the compiler kind has no compile slots or a
/// round trip under "OGL_testGlslSerialization" fails. The first compile of
/// a stage (the metadata not yet ready) fills the metadata's input and
/// output declarations, binding-table sizes and vertex-input hash; later
/// variants leave them as they are. The metadata is marked ready and its
/// stage flags packed whatever the result. Runs under globalShaderMutex.
bool compileShaderVariant(const ShaderCompilerContext *compiler, const NosRecord &nos, IntermediateShader &shader,
                          ShaderMetadata &metadata, ExecutableShader **outExecutable);

/// Zero-fills \p state and fills the common part and the module's stage
/// part from \p nos. A tessellation-evaluation variant that passes a
/// control-point count also sets the module's stage-flag byte 0 bit 2.
void fillVxcStateRecord(ShaderIrModule &module, const NosRecord &nos, VxcStateRecord &state);

/// The fragment stage part (bytes 0-16) of an otherwise filled record.
void fillFragmentStateRecord(const ShaderIrModule &module, const NosRecord &nos, VxcStateRecord &state);

/// Clears the blend-state mask (bits 5-12 of the u16 at 2) unless bit 1
/// of the stage's packed fragment flag byte \p packedFragmentFlags is set,
/// or its bit 2 is and the propagation mask (N202) is above 1.
void applyBlendMaskRule(uint8_t packedFragmentFlags, const NosRecord &nos, VxcStateRecord &state);

/// Drops the locations the back end reports unused (word 0) and closes the
/// gaps: the used words move down in location order, the rest of the table
/// is zeroed, and each input entry moves down by the dropped locations
/// below it (255 when its own location was dropped).
void compactInputsByUse(ShaderIrModule &module, uint32_t (&table)[kInputUseWords]);

/// Marks unused (255) every plain input whose location is at least
/// \p keptCount plus the number of special inputs below \p keptCount.
void dropUnusedPlainInputs(ShaderIrModule &module, uint32_t keptCount);

/// Reorders the table from declared locations to the entries' current
/// locations; nothing when no entry is in use.
void permuteUseTableByLocation(const ShaderIrModule &module, uint32_t (&table)[kInputUseWords]);

/// The binding-table sizes a first compile keeps in the stage's input
/// summary. Fragment: sets flags1 bit 1 from \p samplePositions, counts
/// the render targets among output slots 0-7 (a slot with a position whose
/// property word has bit 6) into the render-target fields, and sizes the
/// table from the sample positions, the third mask, \p codeGenByte2 or the
/// render-target end. Other stages: from the third list or the sampler
/// end. The size is 102 with \p systemThread, else the used count.
void computeBindingTableSizes(uint8_t stage, const ShaderDeclInfo &outputs, bool samplePositions, bool codeGenByte2,
                              bool systemThread, ShaderDeclInfo &inputs);

/// The vertex-input hash of a prepared input summary: the word hash of its
/// 34 words from positionFormat (with inputHash taken as 0), plus, for each
/// used position i whose property byte 1 has bit 3, i when that byte's
/// bit 4 is set, else i << 8.
uint64_t computeVertexInputHash(const ShaderDeclInfo &inputs);

/// The shared-memory size a compute variant reports to the back end:
/// \p bytes (above 0) rounded up to a multiple of 1024, then to a power of
/// two.
uint32_t reportedSharedMemorySize(uint32_t bytes);

} // namespace qa

#endif // QA_CORE_GLSL_VARIANTCOMPILE_H
