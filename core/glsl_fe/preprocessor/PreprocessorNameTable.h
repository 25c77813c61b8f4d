//===- core/glsl_fe/preprocessor/PreprocessorNameTable.h - Prefix tree of names -===//
//
// NameTable: a compressed prefix tree in pool memory mapping names to one
// word each. The preprocessor keeps its macro definitions in one (value: a
// MacroDefinition pointer, default null) and each function-like macro's
// parameter list in another (value: the parameter index, default -1).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSORNAMETABLE_H
#define QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSORNAMETABLE_H

#include <cstdint>

namespace qa {

class PoolAllocator;

/// Results of NameTable::insert.
enum NameTableResult : uint32_t {
  kNameInserted = 0,
  kNameAlreadyPresent = 1282,
  kNameOutOfMemory = 1285,
};

/// A compressed prefix tree. Each node's text is the part of the name after
/// its parent's text; siblings are ordered by their first character.
class NameTable {
public:
  struct Node {
    Node *nextSibling;
    Node *firstChild;
    Node *parent;
    char *text;
    uint32_t length;
    uint32_t capacity;
    intptr_t value;
  };

  /// A new table in \p pool with an empty root; null when it is exhausted.
  static NameTable *create(PoolAllocator *pool, intptr_t defaultValue);

  /// The value stored for exactly \p name, else the default.
  intptr_t lookup(const char *name) const;
  /// Inserts or (with \p replace) replaces. \p previous receives the value
  /// that was replaced (the default when none).
  NameTableResult insert(const char *name, intptr_t value, bool replace, intptr_t *previous = nullptr);
  /// Same shape, texts and values.
  bool equals(const NameTable &other) const;

  uint32_t getCount() const { return count; }
  uint32_t getLongestName() const { return longestName; }
  intptr_t getDefault() const { return defaultValue; }

private:
  Node *newNode(const char *text, uint32_t length, intptr_t value);
  static bool nodesEqual(const Node *a, const Node *b);
  void indexRootChildren();

  PoolAllocator *pool = nullptr;
  Node *root = nullptr;
  uint32_t count = 0;
  intptr_t defaultValue = 0;
  uint32_t longestName = 0;
  /// The root's child for each first character: most names looked up are
  /// not in the table, and this rejects them at once.
  Node *rootChildByFirst[128] = {};
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSORNAMETABLE_H
