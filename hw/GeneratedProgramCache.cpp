//===- hw/GeneratedProgramCache.cpp - LRU caches of generated programs ----===//
#include "hw/GeneratedProgramCache.h"
#include "hw/PrimeSize.h"

#include <cstdlib>
#include <cstring>

namespace qa {

// Finds generated programs through a chained hash table whose nodes also sit on a doubly linked
// use list. A lookup moves its hit to the front, and an insertion at capacity evicts from the
// back. The remembered program is either null or that of the front node, so lookupLast can return
// it without touching the order. Node memory belongs to the cache, and each program goes to its
// node's destroyer when the node is removed. The key array runs past its declared word into extra
// space that insert allocates.
struct GeneratedProgramCache::Node {
  Node* usePrevious;
  Node* useNext;
  Node* bucketNext;
  uint32_t hash;
  ArbProgram* program;
  ArbProgramDestroyer destroy;
  uint32_t key[1];
};

void GeneratedProgramCache::init(uint32_t words) {
  keyWords = words;
  useFront = useBack = nullptr;
  for (Node*& bucket : initialTable)
    bucket = nullptr;
  // The table points into the object itself, so an initialised cache must stay at its address.
  table = initialTable;
  buckets = kInitialBuckets;
  elementCount = 0;
  lastProgram = nullptr;
  // A capacity of 0 means no limit: insert then evicts nothing.
  maxEntries = 0;
  std::memset(lastKey, 0, sizeof lastKey);
}

void GeneratedProgramCache::configure(uint32_t capacity) { maxEntries = capacity; }

uint32_t GeneratedProgramCache::hashKey(const uint32_t* key, uint32_t words) {
  uint32_t h = key[0];
  // For the words 5, 1, 2 the hash goes 5, 11, 20, which is bucket 9 of 11. Words more than 31
  // places before the last are shifted out, so equal hashes do not prove equal keys.
  for (uint32_t i = 1; i < words; ++i)
    h = (h << 1) ^ key[i];
  return h;
}

GeneratedProgramCache::Node* GeneratedProgramCache::find(const uint32_t* key, uint32_t hash) const {
  for (Node* node = table[hash % buckets]; node; node = node->bucketNext)
    if (node->hash == hash && std::memcmp(node->key, key, keyWords * 4) == 0)
      return node;
  return nullptr;
}

// A missing neighbour means the node is at an end of the list, and the front or back pointer is
// updated instead.
void GeneratedProgramCache::unlink(Node* node) {
  (node->usePrevious ? node->usePrevious->useNext : useFront) = node->useNext;
  (node->useNext ? node->useNext->usePrevious : useBack) = node->usePrevious;
  node->usePrevious = node->useNext = nullptr;
}

ArbProgram* GeneratedProgramCache::lookupLast(const uint32_t* key) const {
  return lastProgram && std::memcmp(lastKey, key, keyWords * 4) == 0 ? lastProgram : nullptr;
}

void GeneratedProgramCache::noteMiss(const uint32_t* key) {
  std::memcpy(lastKey, key, keyWords * 4);
  lastProgram = nullptr;
}

ArbProgram* GeneratedProgramCache::lookup(const uint32_t* key) {
  Node* node = find(key, hashKey(key, keyWords));
  if (!node)
    return nullptr;
  std::memcpy(lastKey, key, keyWords * 4);
  unlink(node);
  node->useNext = useFront;
  (useFront ? useFront->usePrevious : useBack) = node;
  useFront = node;
  lastProgram = node->program;
  return node->program;
}

bool GeneratedProgramCache::grow() {
  const uint32_t next = nextPrime(buckets * 2 + 1);
  Node** grown = static_cast<Node**>(std::calloc(next, sizeof(Node*)));
  // The old table is still intact here, so a failed growth loses nothing.
  if (!grown)
    return false;
  // Nodes are relinked by their kept hash; no key is hashed again and no node moves in memory.
  for (uint32_t b = 0; b < buckets; ++b) {
    while (Node* node = table[b]) {
      table[b] = node->bucketNext;
      node->bucketNext = grown[node->hash % next];
      grown[node->hash % next] = node;
    }
  }
  if (table != initialTable)
    std::free(table);
  table = grown;
  buckets = next;
  return true;
}

bool GeneratedProgramCache::insert(GlContext* ctx, const uint32_t* key, ArbProgram* program,
                                   ArbProgramDestroyer destroy) {
  // Eviction comes before the allocations, so an insertion that then fails may already have
  // removed the oldest program.
  if (maxEntries && elementCount >= maxEntries && useBack)
    removeNode(ctx, useBack);
  // Maximum load factor 1.0.
  if (elementCount + 1 > buckets && !grow())
    return false;
  Node* node = static_cast<Node*>(std::malloc(sizeof(Node) + (keyWords - 1) * sizeof(uint32_t)));
  if (!node)
    return false;
  const uint32_t hash = hashKey(key, keyWords);
  std::memcpy(node->key, key, keyWords * 4);
  node->hash = hash;
  node->program = program;
  node->destroy = destroy;
  node->bucketNext = table[hash % buckets];
  table[hash % buckets] = node;
  node->usePrevious = nullptr;
  node->useNext = useFront;
  (useFront ? useFront->usePrevious : useBack) = node;
  useFront = node;
  ++elementCount;
  std::memcpy(lastKey, key, keyWords * 4);
  lastProgram = program;
  return true;
}

// The node must be in the table, since the walk to its link has no other end.
void GeneratedProgramCache::removeNode(GlContext* ctx, Node* node) {
  Node** link = &table[node->hash % buckets];
  while (*link != node)
    link = &(*link)->bucketNext;
  *link = node->bucketNext;
  unlink(node);
  --elementCount;
  // Otherwise lookupLast could hand out a destroyed program.
  if (lastProgram == node->program)
    lastProgram = nullptr;
  // Both values are copied out because the node is freed first; the destroyer runs when the cache
  // no longer refers to the program.
  ArbProgram* program = node->program;
  ArbProgramDestroyer destroy = node->destroy;
  std::free(node);
  if (destroy)
    destroy(ctx, program);
}

void GeneratedProgramCache::empty(GlContext* ctx) {
  while (useFront)
    removeNode(ctx, useFront);
  if (table != initialTable)
    std::free(table);
  for (Node*& bucket : initialTable)
    bucket = nullptr;
  // Back on its built-in table, the cache can be filled again without init, and its capacity is
  // kept.
  table = initialTable;
  buckets = kInitialBuckets;
}

} // namespace qa
