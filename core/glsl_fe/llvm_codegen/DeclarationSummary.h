//===- core/glsl_fe/llvm_codegen/DeclarationSummary.h - Declaration summary ---===//
//
// A summary of one location table of a stage module: how many positions
// are used, the highest one, how many entries are system values, and the
// sampler count of the module. The property globals of a stage are read
// from the summaries of its input and output tables.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_DECLARATIONSUMMARY_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_DECLARATIONSUMMARY_H

#include <cstdint>

namespace qa {

class ShaderIrModule;
struct LocationEntry;

struct DeclarationSummary {
  uint32_t usedCount = 0;
  /// The highest location in use; 0 when none is.
  uint8_t highestUsedPosition = 0;
  uint8_t systemValueCount = 0;
  /// One more than the highest sampler index used; 0 when none is.
  uint8_t samplerCount = 0;
};

/// Summarises the 34-entry \p table of \p module.
DeclarationSummary summarizeDeclarations(const ShaderIrModule &module, const LocationEntry *table);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_DECLARATIONSUMMARY_H
