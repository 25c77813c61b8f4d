// The placement check of a kernel family: both route tables walked
// against the cells the family's members own, as a test expands them from
// the formats' groups.
#pragma once

#include "core/pixel/RouteTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace qa::pixel::test {

/// A route cell: unpack (else pack), row, surface FormatId.
using RouteCellKey = std::tuple<bool, uint32_t, uint32_t>;

/// Every cell of \p expected holds the kernel \p kernelOf gives for its
/// expected value, ends its route (next 0xFFF) and has a descriptor, which
/// \p checkDescriptor(key, descriptor, expected value) then checks; no other
/// cell of either table names a member's kernel.
template <class Expected, class KernelOf, class CheckDescriptor>
void expectFamilyPlacement(const std::map<RouteCellKey, Expected>& expected, KernelOf kernelOf,
                           CheckDescriptor checkDescriptor) {
  std::vector<PixelConvKernel> members;
  for (const auto& entry : expected)
    members.push_back(kernelOf(entry.second));
  uint32_t owned = 0;
  for (bool unpack : {true, false}) {
    const RouteTable& table = unpack ? unpackRouteTable : packRouteTable;
    for (uint32_t row = 0; row < kRouteRows; ++row)
      for (uint32_t column = 0; column < kRouteColumns; ++column) {
        const uint32_t surface = column + kFirstRouteColumn;
        const PixelRouteEntry& cell = table[row][column];
        SCOPED_TRACE(testing::Message() << (unpack ? "unpack " : "pack ") << row << ", " << surface);
        const RouteCellKey key{unpack, row, surface};
        const auto found = expected.find(key);
        if (found == expected.end()) {
          EXPECT_EQ(std::count(members.begin(), members.end(), cell.kernel), 0);
          continue;
        }
        ++owned;
        EXPECT_EQ(cell.kernel, kernelOf(found->second));
        EXPECT_EQ(cell.next, 0xFFF);
        if (cell.descriptor)
          checkDescriptor(key, *cell.descriptor, found->second);
        else
          ADD_FAILURE() << "no descriptor";
      }
  }
  EXPECT_EQ(owned, expected.size());
}

} // namespace qa::pixel::test
