//===- core/glsl_fe/program_metadata/ProgramUniforms.h - Uniform store ----===//
//
// The subroutine tables of a program's uniform store, one per stage: the
// allocation pass fills them (its addFunction and addUniform are the
// linker's) and the subroutine queries are answered from them. A stage
// table owns the entries and records handed to it. The store itself is
// core/glsl/UniformStore.h.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_PROGRAMUNIFORMS_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_PROGRAMUNIFORMS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qa {

/// One subroutine type of a stage.
struct SubroutineTypeEntry {
  std::string name;
  int32_t typeIndex = 0;
  /// Indexes of the subroutine functions of this type, ascending.
  std::vector<int32_t> compatibleIndexes;
};

/// One subroutine function of a stage.
struct SubroutineFunctionEntry {
  std::string name;
  int32_t symbolId = 0;
  /// Its subroutine types, in type-name order, each once.
  std::vector<int32_t> typeIndexes;
  /// One bit per subroutine type of the stage.
  std::vector<bool> typeBits;
};

/// One location of a subroutine uniform: an array has one record per
/// element.
struct __GLSubroutineUniform {
  std::string name;
  int32_t location = -1;
  int32_t arrayElementIndex = 0;
  /// Null when no subroutine call uses the uniform.
  SubroutineTypeEntry *type = nullptr;
  /// The declared array sizes, empty when not an array.
  std::vector<int32_t> arraySizes;
  /// Compatible subroutine index -> subroutine index.
  std::map<int32_t, int32_t> compatibleIndexes;
  int32_t currentSubroutine = -1;
  int32_t defaultValue = -1;
  int32_t callSiteCount = 0;
  std::vector<int32_t> values;
  int32_t activeIndex = -1;

  /// The product of the array sizes, 1 when not an array.
  int64_t elementCount() const;
};

struct SubroutineUniformName {
  int32_t location = -1;
  uint8_t isArray = 0;
};

class StageSubroutineTable {
public:
  StageSubroutineTable() = default;
  ~StageSubroutineTable();
  StageSubroutineTable(const StageSubroutineTable &) = delete;
  StageSubroutineTable &operator=(const StageSubroutineTable &) = delete;

  /// Lists \p entry (owned from here) under \p name at subroutine index
  /// \p index, growing the function list to it.
  void addFunction(const std::string &name, int32_t index, SubroutineFunctionEntry *entry);
  /// Enters \p record (owned from here) at its location and a copy for
  /// every further array element after it; false when a copy could not be
  /// made (its slot stays empty).
  bool addUniform(__GLSubroutineUniform *record);

  std::map<std::string, SubroutineUniformName> uniformNames;
  std::map<std::string, int32_t> functionNames;
  /// By subroutine index; null for an unused index.
  std::vector<SubroutineFunctionEntry *> functions;
  /// By type index.
  std::vector<SubroutineTypeEntry *> types;
  /// By location; null for a free location.
  std::vector<__GLSubroutineUniform *> uniformSlots;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_PROGRAMUNIFORMS_H
