//===- hw/BatchSerialTable.cpp - Batch serials kept across contexts -------===//
#include "hw/BatchSerialTable.h"

#include <atomic>
#include <new>

namespace qa {
namespace {

constexpr uint32_t kPlainIndices = 64;

struct SerialNode {
  uint32_t index;
  std::atomic<uint64_t> serial;
  SerialNode* next;
};

std::atomic<uint64_t> plainSerials[kPlainIndices];
/// Entries live for the process; an index appears at most once unless two
/// first saves race, in which case the newest entry (nearest the head)
/// wins at lookup.
std::atomic<SerialNode*> serialList{nullptr};

SerialNode* findNode(uint32_t index) {
  for (SerialNode* node = serialList.load(std::memory_order_acquire); node; node = node->next)
    if (node->index == index)
      return node;
  return nullptr;
}

} // namespace

bool saveBatchSerial(uint32_t index, uint64_t serial) {
  if (index < kPlainIndices) {
    plainSerials[index].store(serial, std::memory_order_relaxed);
    return true;
  }
  if (SerialNode* node = findNode(index)) {
    node->serial.store(serial, std::memory_order_relaxed);
    return true;
  }
  SerialNode* node = new (std::nothrow) SerialNode;
  if (!node)
    return false;
  node->index = index;
  node->serial.store(serial, std::memory_order_relaxed);
  node->next = serialList.load(std::memory_order_relaxed);
  while (!serialList.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
  }
  return true;
}

uint64_t savedBatchSerial(uint32_t index) {
  if (index < kPlainIndices)
    return plainSerials[index].load(std::memory_order_relaxed);
  SerialNode* node = findNode(index);
  return node ? node->serial.load(std::memory_order_relaxed) : 0;
}

} // namespace qa
