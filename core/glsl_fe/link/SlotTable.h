//===- core/glsl_fe/link/SlotTable.h - Slot records by register id -------===//
//
// The containers behind a stage register allocator's slot records.
//
// PointerArray is a growable array of pointers that never shrinks its
// memory: growing past the capacity doubles it, or, for a request beyond
// twice the capacity, takes the next multiple of 32 (at least 32); a failed
// growth changes nothing.
//
// SlotTable maps a register id to the index of its slot record in 53
// buckets (id modulo 53), each a circular list created on its first entry.
// A bucket keeps up to 33 released nodes for reuse and frees the others;
// a bucket whose last entry goes is freed.
//
// Every allocation is non-throwing; a failure is reported, never thrown.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_SLOTTABLE_H
#define QA_CORE_GLSL_FE_LINK_SLOTTABLE_H

#include <cstdint>
#include <cstring>
#include <new>

namespace qa {

template <typename T> class PointerArray {
public:
  PointerArray() = default;
  PointerArray(const PointerArray &) = delete;
  PointerArray &operator=(const PointerArray &) = delete;
  /// Frees the array, not what its entries point at.
  virtual ~PointerArray() { delete[] entries; }

  /// Makes the array \p n entries long; new entries are null. False, with
  /// nothing changed, when the memory for it cannot be had.
  virtual bool resize(uint32_t n) {
    if (n == 0)
      return true;
    if (n > capacityValue) {
      const uint64_t doubled = uint64_t(capacityValue) * 2;
      const uint64_t wanted = n <= doubled ? doubled : (uint64_t(n) + 31) / 32 * 32;
      T **grown = new (std::nothrow) T *[size_t(wanted)]();
      if (!grown)
        return false;
      if (entries)
        std::memcpy(grown, entries, sizeof(T *) * countValue);
      delete[] entries;
      entries = grown;
      capacityValue = uint32_t(wanted);
    }
    countValue = n;
    return true;
  }

  uint32_t count() const { return countValue; }
  uint32_t capacity() const { return capacityValue; }
  T *&operator[](uint32_t i) { return entries[i]; }
  T *operator[](uint32_t i) const { return entries[i]; }

private:
  uint32_t countValue = 0;
  uint32_t capacityValue = 0;
  T **entries = nullptr;
};

class SlotTable {
public:
  static constexpr uint32_t kBucketCount = 53;
  /// The bucket array's capacity.
  static constexpr uint32_t kBucketCapacity = 64;
  /// A released node is kept while the bucket holds at most this many.
  static constexpr uint32_t kSpareLimit = 32;

  SlotTable() = default;
  SlotTable(const SlotTable &) = delete;
  SlotTable &operator=(const SlotTable &) = delete;
  ~SlotTable();

  /// Allocates the bucket array; false when it cannot.
  bool initialize();
  /// Enters \p id -> \p slotIndex; false when a bucket or node cannot be
  /// allocated (nothing entered).
  bool insert(uint32_t id, uint32_t slotIndex);
  /// The slot index of \p id into \p slotIndex; false when absent.
  bool find(uint32_t id, uint32_t &slotIndex) const;
  /// Removes \p id's entry; false when absent.
  bool remove(uint32_t id);

  uint32_t entryCount() const { return entries; }
  /// One more than the highest bucket index in use.
  uint32_t bucketsInUse() const { return highestBucket; }
  /// The released nodes bucket \p bucket holds; 0 for a bucket not in use.
  uint32_t spareNodes(uint32_t bucket) const;

private:
  struct Node {
    Node *previous = this;
    Node *next = this;
    /// The register id, twice: an entry matches when both equal it.
    uint32_t key[2] = {0, 0};
    uint32_t slotIndex = 0;
  };
  struct Bucket {
    /// The list's head; its own key is never compared.
    Node head;
    Node *spare = nullptr;
    uint32_t spareCount = 0;
    ~Bucket();
  };

  static Node *findIn(const Bucket &bucket, uint32_t id);

  PointerArray<Bucket> buckets;
  uint32_t entries = 0;
  uint32_t highestBucket = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_SLOTTABLE_H
