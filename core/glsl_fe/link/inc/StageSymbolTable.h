//===- core/glsl_fe/link/inc/StageSymbolTable.h - A stage's globals ------===//
//
// The merged table of the global symbols of one stage. The link merges the
// global lists of the stage's shaders into it, then renumbers every shader's
// tree so that each use of a global carries the global's table index, and
// finally exports the table into the symbol list of the stage's first
// shader.
//
// An interface-block variable takes one slot followed by one null slot per
// member, so that its members keep consecutive indices. Symbols are matched
// by their plain name: a function's name without its parameter types, so
// that the overloads of a name, and a variable and a function of one name,
// meet.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_STAGESYMBOLTABLE_H
#define QA_CORE_GLSL_FE_LINK_INC_STAGESYMBOLTABLE_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace qa {

class PoolString;
class Symbol;

class StageSymbolTable {
public:
  /// The first non-null entry named \p name, else null.
  Symbol *findByName(const PoolString *name) const;
  /// The first non-null entry named \p name, else null.
  Symbol *findByName(const char *name) const;
  /// True and the index of the first entry named \p name; false when none.
  bool findIndexByName(const PoolString *name, uint32_t &index) const;
  /// The next entry named \p name after \p index (which is updated), else
  /// null with \p index unchanged.
  Symbol *findNextByName(const PoolString *name, uint32_t &index) const;
  /// True when the entry at \p index is a function symbol with a body;
  /// false past the end, for a null slot, a variable or a prototype.
  bool isDefinedFunction(uint32_t index) const;
  /// Appends \p symbol (a variable loses its constant values) and returns
  /// its index; a block variable reserves one further index per member.
  uint32_t append(Symbol *symbol);
  /// Maps \p oldId of shader \p shaderIndex to \p newIndex (replacing an
  /// earlier mapping) and returns \p newIndex.
  uint32_t setIdMapping(uint32_t shaderIndex, uint32_t oldId, uint32_t newIndex);
  /// The mapping of \p oldId in shader \p shaderIndex, or null.
  const uint32_t *findIdMapping(uint32_t shaderIndex, uint32_t oldId) const;
  /// Takes the next fresh index.
  uint32_t takeFreshIndex() { return nextIndex++; }
  /// Appends to \p list a clone of every entry in table order, made in the
  /// current pool, its id the index of the first entry of its name, a
  /// variable's constant values cleared. False when a clone could not be
  /// made (the list then holds the clones made so far).
  bool exportTo(std::vector<const Symbol *> &list);
  /// Empties the table for the next stage.
  void clear();

  const std::vector<Symbol *> &getEntries() const { return entries; }
  uint32_t getNextIndex() const { return nextIndex; }

private:
  std::vector<Symbol *> entries;
  /// The index of the first entry of each name.
  std::unordered_map<std::string, uint32_t> firstIndexByName;
  /// One map per shader of the stage, by the shader's position in the stage.
  std::vector<std::map<uint32_t, uint32_t>> idMaps;
  uint32_t nextIndex = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_STAGESYMBOLTABLE_H
