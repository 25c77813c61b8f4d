//===- hw/GeneratedProgramCache.h - LRU caches of generated programs ------===//
//
// Each context keeps the fixed-function programs it generated (texture
// environment and vertex programs) in an LRU cache keyed by the state words
// that produced them. Keys hash by h = word 0, then h = (h << 1) ^ word for
// each further word; a node keeps its hash and compares it before the key
// bytes. The use list runs from the most recently handed out program to the
// least; at capacity an insertion evicts the least recently used one. The
// key of the last lookup is kept with its program, so that a draw whose
// state did not change finds its program without hashing.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct ArbProgram;

/// Destroys a generated program; given by the code that generated it.
using ArbProgramDestroyer = void (*)(GlContext* ctx, ArbProgram* program);

class GeneratedProgramCache {
public:
  /// Key words of the two caches.
  static constexpr uint32_t kTexEnvKeyWords = 57;
  static constexpr uint32_t kVertexProgramKeyWords = 8;
  static constexpr uint32_t kTexEnvCapacity = 1024;
  static constexpr uint32_t kVertexProgramCapacity = 256;
  /// The next prime of the bucket policy for at least 10 buckets.
  static constexpr uint32_t kInitialBuckets = 11;

  /// An empty cache for keys of \p keyWords words; nothing is allocated.
  void init(uint32_t keyWords);
  /// Sets the capacity.
  void configure(uint32_t capacity);

  static uint32_t hashKey(const uint32_t* key, uint32_t words);

  /// The program of the last lookup when \p key is its key; null otherwise
  /// or when that lookup found no program.
  ArbProgram* lookupLast(const uint32_t* key) const;
  /// A lookup that missed: \p key becomes the last key, without a program.
  void noteMiss(const uint32_t* key);

  /// The program cached for \p key, made the most recently used; null when
  /// none.
  ArbProgram* lookup(const uint32_t* key);
  /// Caches \p program for \p key as the most recently used, evicting the
  /// least recently used at capacity. False when memory is short (the
  /// program is then not cached and stays the caller's).
  bool insert(GlContext* ctx, const uint32_t* key, ArbProgram* program, ArbProgramDestroyer destroy);
  /// Destroys every cached program, from the front of the use list.
  void empty(GlContext* ctx);

  uint32_t count() const { return elementCount; }
  uint32_t bucketCount() const { return buckets; }
  uint32_t capacity() const { return maxEntries; }
  /// The program last handed out, or null.
  ArbProgram* lastHandedOut() const { return lastProgram; }

private:
  struct Node;
  Node* find(const uint32_t* key, uint32_t hash) const;
  void unlink(Node* node);
  void removeNode(GlContext* ctx, Node* node);
  bool grow();

  uint32_t keyWords;
  Node* useFront;
  Node* useBack;
  Node** table;
  Node* initialTable[kInitialBuckets];
  uint32_t buckets;
  uint32_t elementCount;
  ArbProgram* lastProgram;
  uint32_t maxEntries;
  /// The key of the last lookup or insertion (keyWords words).
  uint32_t lastKey[kTexEnvKeyWords];
};

} // namespace qa
