//===- core/glsl_fe/preprocessor/PreprocessorNameTable.cpp - Prefix tree of names -===//
#include "core/glsl_fe/preprocessor/PreprocessorNameTable.h"

#include "core/glsl_fe/base/PoolAllocator.h"

#include <cstring>
#include <new>

namespace qa {

// Maps strings to one word through a tree whose edges carry runs of characters, so names with a
// common start share nodes. All nodes and texts come from the pool and are not freed one by one
// here. Insertion walks down from the root, splits a node where a name leaves its text midway,
// then refreshes the root's first-character index, which lookup uses for its first step. The
// default value doubles as the mark of a node that holds no name, so lookup can return a node's
// value without a further test.
NameTable *NameTable::create(PoolAllocator *pool, intptr_t defaultValue) {
  if (!pool)
    return nullptr;
  void *memory = pool->allocate(sizeof(NameTable));
  if (!memory)
    return nullptr;
  NameTable *table = new (memory) NameTable();
  table->pool = pool;
  table->defaultValue = defaultValue;
  table->root = table->newNode("", 0, defaultValue);
  return table->root ? table : nullptr;
}

NameTable::Node *NameTable::newNode(const char *text, uint32_t length, intptr_t value) {
  Node *node = static_cast<Node *>(pool->allocate(sizeof(Node)));
  char *storage = static_cast<char *>(pool->allocate(uint64_t(length) + 1));
  if (!node || !storage)
    return nullptr;
  std::memcpy(storage, text, length);
  storage[length] = '\0';
  node->nextSibling = node->firstChild = node->parent = nullptr;
  node->text = storage;
  node->length = length;
  node->capacity = length + 1;
  node->value = value;
  return node;
}

// Overwriting entries without clearing old ones is enough: insert removes no root child, and a
// split puts a prefix with the same first character in its place.
void NameTable::indexRootChildren() {
  for (Node *child = root->firstChild; child; child = child->nextSibling)
    if (static_cast<unsigned char>(child->text[0]) < 128)
      rootChildByFirst[static_cast<unsigned char>(child->text[0])] = child;
}

intptr_t NameTable::lookup(const char *name) const {
  const Node *node = root;
  while (node) {
    if (*name == '\0')
      return node->value;
    unsigned char first = static_cast<unsigned char>(*name);
    const Node *child = node == root && first < 128 ? rootChildByFirst[first] : node->firstChild;
    while (child && static_cast<unsigned char>(child->text[0]) < static_cast<unsigned char>(*name))
      child = child->nextSibling;
    if (!child || child->text[0] != *name)
      return defaultValue;
    // Bounded by the child's length, and strncmp also stops at the name's NUL, so a name shorter
    // than the child's text fails here without being read past its end.
    if (std::strncmp(child->text, name, child->length) != 0)
      return defaultValue;
    name += child->length;
    node = child;
  }
  return defaultValue;
}

// With "foo" stored, "foobar" adds a child "bar" below it. "fog" then shares two characters with
// "foo", which splits into "fo" above "o", and a second pass hangs "g" before "o".
NameTableResult NameTable::insert(const char *name, intptr_t value, bool replace, intptr_t *previous) {
  if (previous)
    *previous = defaultValue;
  uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
  Node *node = root;
  const char *rest = name;
  for (;;) {
    if (*rest == '\0') {
      // A node made by a split holds the default, so a name ending there counts as new even
      // without replace.
      if (node->value != defaultValue && !replace)
        return kNameAlreadyPresent;
      if (previous)
        *previous = node->value;
      if (node->value == defaultValue)
        ++count;
      node->value = value;
      break;
    }
    // Find the child that starts with *rest, keeping sibling order.
    Node **link = &node->firstChild;
    while (*link && static_cast<unsigned char>((*link)->text[0]) < static_cast<unsigned char>(*rest))
      link = &(*link)->nextSibling;
    Node *child = *link;
    if (!child || child->text[0] != *rest) {
      Node *leaf = newNode(rest, static_cast<uint32_t>(std::strlen(rest)), value);
      if (!leaf)
        return kNameOutOfMemory;
      leaf->parent = node;
      leaf->nextSibling = child;
      *link = leaf;
      ++count;
      break;
    }
    uint32_t common = 0;
    while (common < child->length && rest[common] == child->text[common])
      ++common;
    if (common < child->length) {
      // Split the child: a new node holds the shared prefix.
      Node *prefix = newNode(child->text, common, defaultValue);
      if (!prefix)
        return kNameOutOfMemory;
      prefix->parent = node;
      prefix->nextSibling = child->nextSibling;
      prefix->firstChild = child;
      *link = prefix;
      child->parent = prefix;
      child->nextSibling = nullptr;
      // The child keeps its value, its children and its storage; its text pointer just moves past
      // the shared part, with length and capacity reduced to match.
      child->text += common;
      child->length -= common;
      child->capacity -= common;
      node = prefix;
      rest += common;
      continue;
    }
    node = child;
    rest += common;
  }
  if (nameLength > longestName)
    longestName = nameLength;
  // Needed after a split below the root, where the index would still lead to the shortened child
  // instead of the new prefix.
  indexRootChildren();
  return kNameInserted;
}

// Siblings are walked in a loop and children by recursion, so the recursion goes as deep as the
// tree. Both lists must end together, hence the final test.
bool NameTable::nodesEqual(const Node *a, const Node *b) {
  for (; a && b; a = a->nextSibling, b = b->nextSibling) {
    if (a->length != b->length || a->value != b->value || std::memcmp(a->text, b->text, a->length) != 0)
      return false;
    if (!nodesEqual(a->firstChild, b->firstChild))
      return false;
  }
  return a == nullptr && b == nullptr;
}

bool NameTable::equals(const NameTable &other) const { return nodesEqual(root, other.root); }

} // namespace qa
