// The layout of a dispatch table: slot offsets, the count and reference
// words, slot names, and that no slot of any static table is null.
#include "core/dispatch/DispatchTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace qa {
namespace {

// Pins the binary layout of DispatchTable, then checks the data laid out in it: names, count word,
// reference word and filled slots. The offset cases compare the enum value, the computed byte
// offset and offsetof for the same slot, so the three cannot drift apart unnoticed. Tests that
// write to a table do so on a local copy, which leaves the static tables as other tests expect
// them.
struct NamedTable {
  const char* name;
  const DispatchTable* table;
};

const NamedTable kStaticTables[] = {
    {"execDispatch", &execDispatch},   {"saveDispatch", &saveDispatch},
    {"compileExecDispatch", &compileExecDispatch}, {"gles2Dispatch", &gles2Dispatch},
    {"gles1Dispatch", &gles1Dispatch}, {"debugDispatch", &debugDispatch},
    {"noopDispatch", &noopDispatch},
};

TEST(DispatchLayout, SlotsSitAtTheirByteOffsets) {
  struct Case {
    Slot slot;
    uint32_t index;
    size_t memberOffset;
    uint64_t byteOffset;
    const char* name;
  };
  // One 8-byte word precedes the slots, so slot i sits at 8 + 8 * i: slot 335 at 8 + 2680 = 2688.
  // The 1931 slots end at 15456, where the reference word brings the size to 15464.
  const Case cases[] = {
      {Slot::NewList, 0, offsetof(DispatchTable, NewList), 8, "NewList"},
      {Slot::PushClientAttrib, 335, offsetof(DispatchTable, PushClientAttrib), 2688,
       "PushClientAttrib"},
      {Slot::ActiveShaderProgram, 336, offsetof(DispatchTable, ActiveShaderProgram), 2696,
       "ActiveShaderProgram"},
      {Slot::WindowPos3svARB, 1930, offsetof(DispatchTable, WindowPos3svARB), 15448,
       "WindowPos3svARB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(uint32_t(c.slot), c.index);
    EXPECT_EQ(slotByteOffset(c.slot), c.byteOffset);
    EXPECT_EQ(c.memberOffset, c.byteOffset);
    EXPECT_STREQ(kSlotNames[c.index], c.name);
  }
  EXPECT_EQ(kSlotCount, 1931u);
  EXPECT_EQ(sizeof(DispatchTable), 15464u);
  EXPECT_EQ(offsetof(DispatchTable, glapiTableRef), 15456u);
}

TEST(DispatchLayout, SlotNamesAreDistinctAndWithoutPrefix) {
  std::set<std::string> names;
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    ASSERT_NE(kSlotNames[i], nullptr);
    EXPECT_NE(std::strncmp(kSlotNames[i], "gl", 2), 0) << kSlotNames[i];
    names.insert(kSlotNames[i]);
  }
  EXPECT_EQ(names.size(), kSlotCount);
}

TEST(DispatchLayout, StaticTablesAreCompleteWithCountAndNullReference) {
  for (const NamedTable& t : kStaticTables) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.table->fixedSlotCount, kFixedSlotCount);
    EXPECT_EQ(t.table->glapiTableRef, nullptr);
    // Counting instead of expecting per slot gives one failure per table, however many slots are
    // null.
    uint32_t nullSlots = 0;
    for (uint32_t i = 0; i < kSlotCount; ++i)
      nullSlots += slotAddress(*t.table, i) == nullptr;
    EXPECT_EQ(nullSlots, 0u);
  }
}

TEST(DispatchLayout, ACopyIsACompleteTable) {
  DispatchTable copy = execDispatch;
  // Only the address of this null pointer matters: it makes the copy's reference non-null while
  // the static table's must stay null.
  uint64_t* platformTable = nullptr;
  copy.glapiTableRef = &platformTable;
  EXPECT_EQ(copy.fixedSlotCount, kFixedSlotCount);
  for (uint32_t i = 0; i < kSlotCount; ++i)
    ASSERT_EQ(slotAddress(copy, i), slotAddress(execDispatch, i)) << kSlotNames[i];
  EXPECT_EQ(execDispatch.glapiTableRef, nullptr);
}

TEST(DispatchLayout, SetSlotAddressWritesOnlyItsSlot) {
  DispatchTable copy = noopDispatch;
  // The marker must differ from the no-op already in the copy, or an ignored write would pass
  // unseen.
  EntryPointAddress marker = slotAddress(execDispatch, uint32_t(Slot::Clear));
  setSlotAddress(copy, uint32_t(Slot::Clear), marker);
  EXPECT_EQ(reinterpret_cast<EntryPointAddress>(copy.Clear), marker);
  EXPECT_EQ(copy.ClearAccum, noopDispatch.ClearAccum);
  EXPECT_EQ(copy.BlendFunc, noopDispatch.BlendFunc);
}

} // namespace
} // namespace qa
