// The record lists handed to the platform dispatch layer: which names each
// list registers, the parameter signatures derived from the prototypes,
// and the slot offsets the entries are copied from.
#include "core/context/CurrentContext.h"
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/GlapiRegistration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>
#include <set>
#include <string>

namespace {

using qa::EntryPointRecord;

// Indexes a list by entry point name. The list ends at the record whose slot offset is 0, and the
// map keeps pointers into the list, so the list has to outlive the map. A repeated name would keep
// its last record.
std::map<std::string, const EntryPointRecord*> byName(const EntryPointRecord* list) {
  std::map<std::string, const EntryPointRecord*> names;
  for (; list->slotOffset != 0; ++list) names[list->name] = list;
  return names;
}

// Walks each list up to its zero record and ties every entry to the slot names: the record at a
// slot must carry that slot's name with "gl" in front.
TEST(GlapiRecords, ListsAreInSlotOrderAndEndWithAZeroRecord) {
  struct Case {
    const EntryPointRecord* list;
    uint32_t count;
  };
  const Case cases[] = {{qa::execEntryPoints, 1680},  {qa::saveEntryPoints, 1680},
                        {qa::compileExecEntryPoints, 1680}, {qa::gles1EntryPoints, 302},
                        {qa::gles2EntryPoints, 591}};
  for (const Case& c : cases) {
    // Starting from 0 and requiring a strict increase rules out duplicates, and keeps real offsets
    // apart from the 0 that ends a list.
    int32_t previous = 0;
    uint32_t n = 0;
    for (; c.list[n].slotOffset != 0; ++n) {
      const EntryPointRecord& r = c.list[n];
      EXPECT_GT(r.slotOffset, previous) << r.name;
      // 15448 is 8 times 1931, the offset of the last slot, number 1930.
      EXPECT_LE(r.slotOffset, 15448) << r.name;
      EXPECT_EQ(r.slotOffset % 8, 0) << r.name;
      EXPECT_EQ(r.nameEnd, nullptr) << r.name;
      EXPECT_EQ(r.reserved, 0u) << r.name;
      // Offsets count from 1 in units of 8 bytes: offset 8 is slot 0 and offset 16 is slot 1. This
      // leaves offset 0 free as the end mark.
      const uint32_t slot = uint32_t(r.slotOffset / 8 - 1);
      EXPECT_EQ(std::string(r.name), std::string("gl") + qa::kSlotNames[slot]);
      previous = r.slotOffset;
    }
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(c.list[n].name, nullptr);
    EXPECT_EQ(c.list[n].signature, nullptr);
  }
}

// A signature has one letter for each parameter and none for the return value, so glGetError has
// an empty one. Pointers and pointer-sized values are p, as in the size and data of glBufferData,
// while 64-bit integers are still i, as in the timeout of glClientWaitSync. Floats are f and
// doubles d.
TEST(GlapiRecords, SignaturesFollowTheParameterClasses) {
  struct Case {
    const char* name;
    const char* signature;
  };
  const Case cases[] = {
      {"glNewList", "ii"},        {"glEndList", ""},
      {"glGetError", ""},         {"glCallLists", "iip"},
      {"glFrustum", "dddddd"},    {"glTexImage2D", "iiiiiiiip"},
      {"glDepthRangef", "ff"},    {"glBufferData", "ippi"},
      {"glClientWaitSync", "pii"}, {"glVertexAttribL1ui64ARB", "ii"},
      {"glCopyImageSubData", "iiiiiiiiiiiiiii"},
  };
  auto names = byName(qa::execEntryPoints);
  for (const Case& c : cases) {
    // Ends the test on a missing name; the lookup with brackets below would insert a null record
    // and then read through it.
    ASSERT_TRUE(names.count(c.name)) << c.name;
    EXPECT_STREQ(names[c.name]->signature, c.signature) << c.name;
  }
  // Collects signatures by content, so equal strings at different addresses count once across the
  // desktop and the two GLES lists.
  std::set<std::string> distinct;
  for (const EntryPointRecord* list :
       {qa::execEntryPoints, qa::gles1EntryPoints, qa::gles2EntryPoints})
    for (; list->slotOffset != 0; ++list) distinct.insert(list->signature);
  EXPECT_EQ(distinct.size(), 104u);
}

TEST(GlapiRecords, TheDriversOwnExtensionEntryPoints) {
  // Lists: d desktop, 1 GLES 1, 2 GLES 2/3.
  struct Case {
    const char* name;
    const char* signature;
    // One tag character for each list that must hold the name. The check works both ways: with
    // "d2" the name must also be missing from the GLES 1 list.
    const char* lists;
  };
  const Case cases[] = {
      {"glApplyFramebufferAttachmentCMAAZAREL", "", "d2"},
      {"glBeginPerfQueryZAREL", "i", "d12"},
      {"glCalculateBufferAlignmentZAREL", "ii", "d"},
      {"glCalculateStorageParameterForTextureZAREL", "iiiiiiiiii", "d"},
      {"glCoarseFragmentParameterfZAREL", "if", "d"},
      {"glCoarseFragmentParameteriZAREL", "ii", "d"},
      {"glCreatePerfQueryZAREL", "ip", "d12"},
      {"glDeletePerfQueryZAREL", "i", "d12"},
      {"glEGLImageResolveZAREL", "ip", "d12"},
      {"glEndPerfQueryZAREL", "i", "d12"},
      {"glFramebufferTextureFaceZAREL", "iiiii", "2"},
      {"glFramebufferTextureZAREL", "iiii", "2"},
      {"glFramebufferTextureLayerZAREL", "iiiii", "2"},
      {"glGetBufferParameterui64vZAREL", "iip", "d"},
      {"glGetCoarseFragmentParameterfvZAREL", "ip", "d"},
      {"glGetCoarseFragmentParameterivZAREL", "ip", "d"},
      {"glGetFirstPerfQueryIdZAREL", "p", "d12"},
      {"glGetNextPerfQueryIdZAREL", "ip", "d12"},
      {"glGetPerfCounterInfoZAREL", "iippppppppp", "d12"},
      {"glGetPerfQueryDataZAREL", "iiipp", "d12"},
      {"glGetPerfQueryIdByNameZAREL", "pp", "d12"},
      {"glGetPerfQueryInfoZAREL", "ipppppp", "d12"},
      {"glGetPlatformInfoZAREL", "p", "d12"},
      {"glGetTexParameterui64vZAREL", "iip", "d"},
      {"glMapTexture2DZAREL", "iiipp", "d"},
      {"glProgramParameteriZAREL", "iii", "2"},
      {"glSetPerfQueryConfigZAREL", "ipp", "d12"},
      {"glSyncBufferStorageMemoryZAREL", "iip", "d"},
      {"glSyncTextureZAREL", "i", "d"},
      {"glSyncTextureStorageMemoryZAREL", "iip", "d"},
      {"glTexStorage1DWithFlagsZAREL", "iiiipii", "d"},
      {"glTexStorage2DMultisampleWithFlagsZAREL", "iiiiiipii", "d"},
      {"glTexStorage2DWithFlagsZAREL", "iiiiipii", "d"},
      {"glTexStorage3DMultisampleWithFlagsZAREL", "iiiiiiipii", "d"},
      {"glTexStorage3DWithFlagsZAREL", "iiiiiipii", "d"},
      {"glUnmapTexture2DZAREL", "ii", "d"},
  };
  const std::pair<char, std::map<std::string, const EntryPointRecord*>> lists[] = {
      {'d', byName(qa::execEntryPoints)},
      {'1', byName(qa::gles1EntryPoints)},
      {'2', byName(qa::gles2EntryPoints)}};
  for (const Case& c : cases) {
    for (const auto& [tag, names] : lists) {
      auto it = names.find(c.name);
      const bool expected = std::strchr(c.lists, tag) != nullptr;
      // Asserting here also protects the signature check, which reads through the iterator when
      // the name is expected.
      ASSERT_EQ(it != names.end(), expected) << c.name << " in list " << tag;
      if (expected) {
        EXPECT_STREQ(it->second->signature, c.signature) << c.name;
      }
    }
  }
}

// Sorts the slots missing from the desktop list by the GLES lists that do have them. The counts
// have to agree with each other: 165 + 113 - 32 in both gives 246 slots, and the 5 in no list
// bring it to 251.
TEST(GlapiRecords, DesktopListsLeaveOutTheGlesOnlyAndUnimplementedNames) {
  auto desktop = byName(qa::execEntryPoints);
  auto gles1 = byName(qa::gles1EntryPoints);
  auto gles2 = byName(qa::gles2EntryPoints);
  uint32_t inGles1 = 0, inGles2 = 0, inBoth = 0, inNone = 0;
  for (uint32_t slot = 0; slot < qa::kSlotCount; ++slot) {
    const std::string name = std::string("gl") + qa::kSlotNames[slot];
    // Names the desktop list has are skipped, so the counters below describe only the slots it
    // leaves out.
    if (desktop.count(name)) continue;
    const bool one = gles1.count(name) != 0;
    const bool two = gles2.count(name) != 0;
    inGles1 += one;
    inGles2 += two;
    inBoth += one && two;
    inNone += !one && !two;
  }
  EXPECT_EQ(qa::kSlotCount - desktop.size(), 251u);
  EXPECT_EQ(inGles1, 165u);
  EXPECT_EQ(inGles2, 113u);
  EXPECT_EQ(inBoth, 32u);
  EXPECT_EQ(inNone, 5u);
  for (const char* name : {"glCombinerInputNV", "glCombinerOutputNV", "glCombinerParameterfvNV",
                           "glCombinerParameteriNV", "glFinalCombinerInputNV"})
    EXPECT_FALSE(desktop.count(name) || gles1.count(name) || gles2.count(name)) << name;
}

// A platform of 64 entries that hands out indexes by registration order:
// every seventh name is refused, and names past the 64th get indexes beyond
// the size it reported.
struct FakePlatform {
  // The platform is passed as plain function pointers without a context argument, so its state has
  // to be static and is shared by all tests in this program.
  static inline unsigned size = 64;
  // Not reset between tests, so the index a name gets depends on every registration made before it
  // in the process.
  static inline int calls = 0;
  static void set(void*) {}
  static unsigned tableSize() { return size; }
  static int add(const char* const*, const char*) {
    const int n = calls++;
    // Calls 0 to 5 return their own number, call 6 returns -1 and call 7 returns 7: a refused name
    // leaves a hole and does not shift the ones after it.
    return n % 7 == 6 ? -1 : n;
  }
  static qa::GlapiPlatform functions() { return {set, tableSize, add}; }
};

// Checks what makes two requests share a platform table: the kind and the contents of the dispatch
// table, not its address.
TEST(GlapiTableCache, OneTablePerDistinctSetOfEntryPoints) {
  FakePlatform::size = 64;
  // Two equal copies at different addresses; getting one table for both shows that the cache
  // compares entries and not pointers.
  auto first = std::make_unique<qa::DispatchTable>(qa::execDispatch);
  auto same = std::make_unique<qa::DispatchTable>(qa::execDispatch);
  auto stubbed = std::make_unique<qa::DispatchTable>(qa::execDispatch);
  // A single replaced entry is enough to require a table of its own.
  stubbed->Begin = qa::noopDispatch.Begin;
  qa::GlapiTableCache cache;
  uint64_t* table = cache.tableFor(qa::PlatformTableExec, *first, FakePlatform::functions());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(cache.tableFor(qa::PlatformTableExec, *same, FakePlatform::functions()), table);
  uint64_t* other = cache.tableFor(qa::PlatformTableExec, *stubbed, FakePlatform::functions());
  EXPECT_NE(other, table);
  EXPECT_NE(cache.tableFor(qa::PlatformTableSave, *first, FakePlatform::functions()), table)
      << "a kind of its own";
  // The exec table, the one with the replaced entry and the save table; the request with the equal
  // copy added none.
  EXPECT_EQ(cache.tableCount(), 3u);
  // Entry 0 holds the first record's slot; the refused seventh stays zero.
  EXPECT_EQ(table[0], uint64_t(reinterpret_cast<uintptr_t>(qa::execDispatch.NewList)));
  // Index 6 belongs to the seventh registration, which the fake platform refuses, so nothing is
  // copied there.
  EXPECT_EQ(table[6], 0u);

  // A platform that reports no entries gets a null table, and the failed request must not leave an
  // entry in the cache.
  FakePlatform::size = 0;
  EXPECT_EQ(cache.tableFor(qa::PlatformTableGles1, qa::gles1Dispatch, FakePlatform::functions()),
            nullptr);
  EXPECT_EQ(cache.tableCount(), 3u);
  // The size is shared static state, and the tests that follow need a platform with entries again.
  FakePlatform::size = 64;
}

TEST(GlapiTableCache, ThreadsAskingAtOnceShareOneBuild) {
  qa::GlapiTableCache cache;
  // Sized before the threads start, so each one writes to its own element and the vector never
  // reallocates under them.
  std::vector<uint64_t*> tables(4, nullptr);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing it; the cache and the vector
  // are captured by reference and outlive the threads, which are joined before any result is read.
  for (size_t i = 0; i < tables.size(); ++i)
    threads.emplace_back([&, i] {
      tables[i] = cache.tableFor(qa::PlatformTableGles2, qa::gles2Dispatch,
                                 FakePlatform::functions());
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(cache.tableCount(), 1u);
  for (uint64_t* t : tables) EXPECT_EQ(t, tables[0]);
}

// Display-list compilation switches a context's copies; the platform then
// forwards through the table the copy refers to, or through none.
TEST(GlapiTableCache, SetCurrentDispatchInstallsTheReferencedTable) {
  // Static because the callback below must convert to a plain function pointer, which a lambda can
  // do only without captures.
  static void* installed = nullptr;
  qa::setGlapiPlatform({[](void* table) { installed = table; }, FakePlatform::tableSize,
                        FakePlatform::add});
  auto copy = std::make_unique<qa::DispatchTable>(qa::saveDispatch);
  uint64_t entries[4] = {};
  uint64_t* platformTable = entries;
  // The copy holds the address of a pointer, not the table itself: installing it goes through
  // platformTable to reach entries. Both locals must stay alive while the copy is current.
  copy->glapiTableRef = &platformTable;
  qa::setCurrentDispatch(nullptr, copy.get());
  EXPECT_EQ(installed, entries);
  EXPECT_EQ(qa::getCurrentDispatchTable(), copy.get());
  // Switching back also moves the current dispatch off the copy, which is destroyed when the test
  // ends.
  qa::setCurrentDispatch(nullptr, &qa::noopDispatch);
  EXPECT_EQ(installed, nullptr) << "the no-op table has no platform table";
  EXPECT_EQ(qa::getCurrentDispatchTable(), &qa::noopDispatch);
}

}  // namespace
