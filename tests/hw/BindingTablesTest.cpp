// The binding-table phase on a hardware half attached to the simulated
// device: the entries of textures and their planes, buffers, images and
// render targets on the edit and the in-place path, the pointer commands
// and their order, and the buffer slots the binders fill.
#include "hw/BindingTables.h"

#include "core/context/Settings.h"
#include "device/DrmLibrary.h"
#include "device/KernelBuffer.h"
#include "hw/DrawValidation.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceInputs.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/StateBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qa {
namespace {

// Command headers without their low 16 bits, which vary with the command; headers() masks those
// bits off before comparing.
constexpr uint32_t kEditVs = 0x78430000, kEditPs = 0x78470000;
constexpr uint32_t kPointerVs = 0x78260000, kPointerHs = 0x78270000, kPointerDs = 0x78280000,
                   kPointerPs = 0x782A0000;

/// The SurfaceState a test recognises by its first dword.
struct MarkedState {
  // Dword 0 is the mark the tests look for, and dword 8 is where a surface carries its address
  // offset. The rest stays zero, so a dword the code under test fills in stands out.
  uint32_t dwords[16] = {};
  explicit MarkedState(uint32_t mark, uint32_t addressOffset = 0) {
    dwords[0] = mark;
    dwords[8] = addressOffset;
  }
};

/// One edit entry: binding-table index and SurfaceState offset.
struct EditEntry {
  uint32_t index;
  uint32_t offset;
};

// Entries start at dword 2, after the header and the dword whose upper half holds the clear mask.
// Bits 23-16 are the table index and bits 15-0 the surface offset in units of 64 bytes: 0x00130002
// is index 19 at offset 128.
std::vector<EditEntry> editEntries(const test::DecodedCommand& edit) {
  std::vector<EditEntry> entries;
  for (uint32_t i = 2; i < edit.Dwords.size(); ++i)
    entries.push_back(EditEntry{edit.Dwords[i] >> 16 & 0xFF, (edit.Dwords[i] & 0xFFFF) * 64});
  return entries;
}

// The result points into the vector passed in, so it is valid only while that vector lives. It is
// null when the index was not edited, and the first match wins on duplicates.
const EditEntry* entryAt(const std::vector<EditEntry>& entries, uint32_t index) {
  for (const EditEntry& e : entries)
    if (e.index == index)
      return &e;
  return nullptr;
}

class BindingTablesTest : public test::StageCommandsOnKernel {
protected:
  test::StateBlocks blocks;
  void SetUp() override {
    // The base sets up the device, the context and the batch, so it has to run before anything
    // touches hw() or gpu.
    test::StageCommandsOnKernel::SetUp();
    // These workarounds add commands of their own to the render-target pass. They start switched
    // off, and the tests that cover them switch them on.
    for (Workaround w : {Workaround::RenderTargetTypeRegister, Workaround::RenderTargetPassFlush,
                         Workaround::RenderTargetCountFlush})
      setWorkaround(w, false);
    // Nothing is dirty and no stage is pending at the start, so a phase emits only what the test
    // itself marks.
    hw().dirty = HardwareDirtyBits{};
    hw().emittedStageMask = 0;
    for (ChangedSlotMasks& m : shadow().changedSlots)
      m = ChangedSlotMasks{};
    // Says the targets are already in the fragment table. A test that wants the eight target
    // entries written sets this back to 0; otherwise the fragment stage has no target edits.
    shadow().renderTargetsInFragmentTable = 1;
    useEditPath(true);
  }

  void TearDown() override {
    // Restores only after keepSurfResSettings has run; without it the kept values are just zeros
    // and would overwrite the real settings.
    if (surfResSettingsKept) {
      settings().OGL_surfResHwStateCacheEnableMask = keptCacheMask;
      settings().OGL_surfResDumpEnable = keptDump;
    }
    test::StageCommandsOnKernel::TearDown();
  }

  /// The SurfRes settings a test changes go back to their values after it.
  void keepSurfResSettings() {
    // Call this before the first change, since it stores whatever the settings hold at that
    // moment.
    keptCacheMask = settings().OGL_surfResHwStateCacheEnableMask;
    keptDump = settings().OGL_surfResDumpEnable;
    surfResSettingsKept = true;
  }

  ShadowStateBlock& shadow() { return *hw().shadow; }
  IndirectStateBuffer& surfaceHeap() { return gpu.indirectState.surfaceState; }
  // The resourceStreamer flag is what selects the path: 1 sends edit commands that the GPU applies
  // to the table, 0 builds the table on the CPU inside the surface-state buffer.
  void useEditPath(bool edit) { gpu.indirectState.resourceStreamer = edit ? 1 : 0; }
  void markDirty(uint64_t bits) { hw().dirty.pipelineDirty |= bits; }

  GpuResource* allocation(uint64_t size = 4096) {
    // makeBuffer appends to the fixture's resource list, so the last element is the buffer just
    // made.
    makeBuffer(size);
    return resources.back();
  }

  /// The SurfaceState written at \p offset of the surface-state buffer.
  const uint32_t* surfaceAt(uint32_t offset) {
    return reinterpret_cast<const uint32_t*>(surfaceHeap().mapping + offset);
  }
  /// The 64-bit address written at \p byte of the surface at \p offset.
  uint64_t addressAt(uint32_t offset, uint32_t byte) {
    // Copied with memcpy because the bytes were written as dwords, and reading them through a
    // 64-bit pointer would break the aliasing rules.
    uint64_t value = 0;
    std::memcpy(&value, surfaceHeap().mapping + offset + byte, 8);
    return value;
  }
  static uint64_t gpuAddress(const GpuResource* resource) { return resource->kernelBuffer->bo->Offset; }

  /// Submits the open batch; true when \p resource is among the objects of
  /// its execution.
  bool executedWith(const GpuResource* resource) {
    // This ends the open batch, so callers read the surface entries they want to check before
    // asking. The handle is then looked up in the kernel's record of the last execution.
    submittedRelocations();
    sim::SubmittedBatch executed;
    EXPECT_TRUE(kernel().lastSubmittedBatch(executed));
    const uint32_t handle = objectHandle(resource->kernelBuffer);
    return std::find(executed.ObjectHandles.begin(), executed.ObjectHandles.end(), handle) !=
           executed.ObjectHandles.end();
  }

  test::DecodedBatch phase(bool geometry = false, bool tessellation = false) {
    // Only the commands added by this one call are decoded, so each test sees a single run of the
    // phase even when several share a batch.
    return appended([&] { emitBindingTables(gpu, geometry, tessellation); });
  }

  // The upper halves of all commands in emission order, which lets a test compare the exact
  // sequence and notice an extra command.
  static std::vector<uint32_t> headers(const test::DecodedBatch& b) {
    std::vector<uint32_t> found;
    for (const test::DecodedCommand& c : b.Commands)
      found.push_back(c.Header.Raw & 0xFFFF0000u);
    return found;
  }

  // The draw surfaces keep plain pointers to these layouts, so they are members and outlive every
  // phase of the test.
  StageSurfaceLayout vertexLayout{};
  StageSurfaceLayout fragmentLayout{};
  bool surfResSettingsKept = false;
  int32_t keptCacheMask = 0, keptDump = 0;
};

TEST_F(BindingTablesTest, AMultiPlanarTextureSendsItsPlanesAtTheVariantsPlaneSlots) {
  struct Case {
    const char* what;
    uint32_t layout;
    // The expected table indices. Textures start at index 16, so a plane slot of 20 lands at 36
    // and one of 21 at 37.
    std::vector<uint32_t> planeIndices;
  };
  const Case cases[] = {
      {"layout 2: two extra planes", 2, {16 + 20, 16 + 21}},
      {"layout 8: one extra plane", 8, {16 + 20}},
      {"layout 1: the planes are not extra", 1, {}},
      {"layout 5: none", 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each plane carries its own mark, so a swapped or repeated plane shows up as a wrong first
    // dword.
    const uint32_t planes[2][16] = {{0xA1}, {0xA2}};
    TextureBindingFields texture{};
    texture.primaryState[0] = 0xA0;
    texture.planeStates = planes;
    texture.planeLayout = c.layout;
    texture.allocation = allocation();
    vertexLayout.textureSlotCount = 4;
    vertexLayout.textureSlotMask = 1u << 3;
    // Plane slots are kept per texture slot: row 3 belongs to the texture bound at slot 3. Both
    // are filled in for every case, so it is planeLayout alone that decides how many are sent.
    vertexLayout.planeSlots[3][0] = 20;
    vertexLayout.planeSlots[3][1] = 21;
    hw().drawSurfaces.layouts[0] = &vertexLayout;
    shadow().textureSlots[kHardwareStageVertex][3] = UnitBindingRecord{&texture, 0, 1};
    // Three things have to agree for a texture to be written: the layout uses the slot, the slot
    // is marked changed, and the stage's surfaces are dirty.
    shadow().changedSlots[kHardwareStageVertex].textures = 1u << 3;
    markDirty(kPipelineDirtyVertexSurfaces);

    const test::DecodedBatch b = phase();
    const test::DecodedCommand* edit = b.find(kEditVs);
    ASSERT_NE(edit, nullptr);
    const std::vector<EditEntry> entries = editEntries(*edit);
    // One entry for the texture itself plus one for each extra plane; an exact count also catches
    // planes sent for layouts 1 and 5.
    ASSERT_EQ(entries.size(), 1 + c.planeIndices.size());
    EXPECT_EQ(entries[0].index, 19u) << "texture slot 3";
    EXPECT_EQ(surfaceAt(entries[0].offset)[0], 0xA0u);
    EXPECT_EQ(addressAt(entries[0].offset, 32), gpuAddress(texture.allocation));
    for (size_t k = 0; k < c.planeIndices.size(); ++k) {
      EXPECT_EQ(entries[1 + k].index, c.planeIndices[k]);
      EXPECT_EQ(surfaceAt(entries[1 + k].offset)[0], planes[k][0]);
      EXPECT_EQ(entries[1 + k].offset % 64, 0u);
    }
    ASSERT_NE(b.find(kPointerVs), nullptr);
    // Clears the stage's dirty bit so that the next case starts from its own marks alone.
    hw().dirty = HardwareDirtyBits{};
  }
}

// A texture's aux surface gets its address in bytes 40-47 of the entry only
// when the texture has an aux mode and an aux allocation and the copied
// state's aux-mode field is non-zero; otherwise those bytes keep the
// state's own dwords 10 and 11.
TEST_F(BindingTablesTest, ATexturesAuxAddressNeedsItsAuxModeOnBothSides) {
  // Written to the state's dword 10 as an offset into the aux allocation. When the address is
  // filled in, the entry holds the allocation's address plus 0x2000; when it is not, bytes 40-47
  // read back as plain 0x2000 because dword 11 is zero.
  constexpr uint32_t kAuxOffset = 0x2000;
  GpuResource* main = allocation();
  GpuResource* aux = allocation();
  struct Case {
    const char* what;
    uint32_t textureAuxMode;
    bool hasAuxAllocation;
    uint32_t stateAuxMode;
    bool addressed;
  };
  const Case cases[] = {
      {"aux mode on both sides", 1, true, 5, true},
      {"the texture has no aux mode", 0, true, 5, false},
      {"the state has no aux mode", 1, true, 0, false},
      {"no aux allocation", 1, false, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureBindingFields texture{};
    texture.primaryState[0] = 0xE1;
    // The aux mode is read from dword 6 of the state that gets copied, separately from the
    // texture's own auxMode field.
    texture.primaryState[6] = c.stateAuxMode;
    texture.primaryState[10] = kAuxOffset;
    texture.allocation = main;
    texture.auxMode = c.textureAuxMode;
    texture.auxAllocation = c.hasAuxAllocation ? aux : nullptr;
    vertexLayout.textureSlotCount = 1;
    vertexLayout.textureSlotMask = 1;
    hw().drawSurfaces.layouts[0] = &vertexLayout;
    shadow().textureSlots[kHardwareStageVertex][0] = UnitBindingRecord{&texture, 0, 1};
    shadow().changedSlots[kHardwareStageVertex].textures = 1;
    markDirty(kPipelineDirtyVertexSurfaces);
    const test::DecodedBatch b = phase();
    ASSERT_NE(b.find(kEditVs), nullptr);
    const std::vector<EditEntry> entries = editEntries(*b.find(kEditVs));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(addressAt(entries[0].offset, 32), gpuAddress(main));
    EXPECT_EQ(addressAt(entries[0].offset, 40), c.addressed ? gpuAddress(aux) + kAuxOffset : uint64_t(kAuxOffset));
    // An address is only of use if its buffer travels with the execution, so the two must go
    // together. The reverse matters too: an aux that is not addressed must not be listed.
    EXPECT_EQ(executedWith(aux), c.addressed) << "the aux allocation is registered with its address";
    hw().dirty = HardwareDirtyBits{};
  }
}

TEST_F(BindingTablesTest, TheSamplersDecodeFlagChoosesThePrimaryOrTheLinearTwin) {
  TextureBindingFields texture{};
  texture.primaryState[0] = 0xB1;
  texture.decodeSkippedState[0] = 0xB2;
  texture.allocation = allocation();
  vertexLayout.textureSlotCount = 1;
  vertexLayout.textureSlotMask = 1;
  hw().drawSurfaces.layouts[0] = &vertexLayout;
  // The third field of the binding record is the decode flag: 1 picks primaryState (0xB1) and 0
  // picks decodeSkippedState (0xB2). The texture stays the same, so only the flag can change the
  // result.
  for (const auto& [decode, expected] : {std::pair<uint8_t, uint32_t>{1, 0xB1}, {0, 0xB2}}) {
    shadow().textureSlots[kHardwareStageVertex][0] = UnitBindingRecord{&texture, 0, decode};
    shadow().changedSlots[kHardwareStageVertex].textures = 1;
    markDirty(kPipelineDirtyVertexSurfaces);
    const test::DecodedBatch b = phase();
    ASSERT_NE(b.find(kEditVs), nullptr);
    const std::vector<EditEntry> entries = editEntries(*b.find(kEditVs));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(surfaceAt(entries[0].offset)[0], expected) << "decode " << int(decode);
    hw().dirty = HardwareDirtyBits{};
  }
}

TEST_F(BindingTablesTest, OnlyChangedSlotsTheStageUsesAreWritten) {
  vertexLayout.textureSlotCount = 2;
  // The stage uses slot 0 while slot 1 is the one marked changed. The two masks share no bit, so
  // the vertex stage has no work although it is dirty.
  vertexLayout.textureSlotMask = 0x1;
  hw().drawSurfaces.layouts[0] = &vertexLayout;
  shadow().changedSlots[kHardwareStageVertex].textures = 0x2;
  markDirty(kPipelineDirtyVertexSurfaces | kPipelineDirtyFragmentSurfaces);
  const uint32_t heapBefore = gpu.indirectState.bindingTable.used;

  const test::DecodedBatch b = phase();
  EXPECT_EQ(b.find(kEditVs), nullptr) << "the vertex stage has nothing to edit";
  EXPECT_EQ(b.find(kPointerVs), nullptr);
  EXPECT_EQ(b.find(kEditPs), nullptr) << "the fragment stage's targets are in place";
  ASSERT_NE(b.find(kPointerPs), nullptr) << "but it still gets a fresh table";
  const IndirectStateBuffer& heap = gpu.indirectState.bindingTable;
  // The table takes a 512-byte slot, so the slot starts at used - 512. On this path bits 15-5 of
  // the pointer count units of 64 bytes: 0x100 holds 8, which is offset 512.
  EXPECT_EQ(heap.used - 512, (b.find(kPointerPs)->dword(1) >> 5 & 0x7FF) * 64u);
  // Not an equality, because aligning the slot may skip some bytes after the earlier end of the
  // heap.
  EXPECT_GE(heap.used - 512, heapBefore);
  // The GPU writes the table: the heap has no CPU mapping, and the slot
  // is aligned as an offset.
  EXPECT_EQ(heap.mapping, nullptr);
  EXPECT_EQ((heap.used - 512) % 64, 0u);
}

TEST_F(BindingTablesTest, AfterTheStateIsReMarkedEveryEditClearsTheBlocksAndResendsTheTargets) {
  vertexLayout.bufferSlotCount = 1;
  vertexLayout.bufferSlots[0] = 0;
  hw().drawSurfaces.layouts[0] = &vertexLayout;
  // Asks for everything to be sent again: the next edit of a stage first clears the blocks of its
  // table, and the render targets no longer count as being in place.
  markBindingStateChanged(hw());
  markDirty(kPipelineDirtyVertexSurfaces | kPipelineDirtyFragmentSurfaces);

  const test::DecodedBatch b = phase();
  for (uint32_t header : {kEditVs, kEditPs}) {
    const test::DecodedCommand* edit = b.find(header);
    ASSERT_NE(edit, nullptr);
    // The upper half of dword 1 is the clear mask. Seven bits are set in both edits, so no entry
    // of an earlier table survives.
    EXPECT_EQ(edit->dword(1) >> 16, 0x7Fu);
  }
  const std::vector<EditEntry> targets = editEntries(*b.find(kEditPs));
  ASSERT_EQ(targets.size(), 8u);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(targets[i].index, 48 + i);
  // The mask must drop to zero once it has been sent. If it stayed, a later edit would wipe
  // entries that are still wanted.
  EXPECT_EQ(shadow().bindingTableEdit[kHardwareStageVertex][1] >> 16, 0u) << "cleared once published";
  EXPECT_EQ(shadow().renderTargetsInFragmentTable, 1u);
  // Each stage's edit comes directly before its own pointer command, and the vertex stage is
  // finished before the fragment stage starts.
  EXPECT_EQ(headers(b), (std::vector<uint32_t>{kEditVs, kPointerVs, kEditPs, kPointerPs}));
}

TEST_F(BindingTablesTest, DrawBuffersWithoutATargetGetTheNullEntry) {
  SurfaceStorageFields storage{};
  storage.deviceResource = allocation();
  storage.preparedStates[0].dwords[0] = 0xC0;
  storage.preparedStates[0].dwords[8] = 0x100;
  RenderSurfaceFields target{};
  target.storage = &storage;
  hw().drawSurfaces.attachments[0] = &target;
  hw().drawSurfaces.attachments[1] = &target;
  hw().drawSurfaces.drawBufferCount = 2;
  // Every other draw buffer maps to slot 1, which has a valid target. Entries 50 to 55 can
  // therefore be null only because they lie beyond the draw-buffer count.
  for (int32_t& slot : hw().renderTargetMap)
    slot = 1;
  hw().renderTargetMap[0] = 0;
  hw().renderTargetMap[1] = -1;
  // Forces the target entries to be written; with the 1 left by SetUp the pass would be skipped.
  shadow().renderTargetsInFragmentTable = 0;
  markDirty(kPipelineDirtyFragmentSurfaces);

  const test::DecodedBatch b = phase();
  ASSERT_NE(b.find(kEditPs), nullptr);
  const std::vector<EditEntry> entries = editEntries(*b.find(kEditPs));
  ASSERT_EQ(entries.size(), 8u);
  const EditEntry* first = entryAt(entries, 48);
  ASSERT_NE(first, nullptr);
  // Offset 0 stands for the null surface, so a real target must be somewhere else.
  EXPECT_NE(first->offset, 0u);
  EXPECT_EQ(surfaceAt(first->offset)[0], 0xC0u);
  // Dword 8 of the prepared state acts as an offset that is added to the allocation's address,
  // here 0x100.
  EXPECT_EQ(addressAt(first->offset, 32), gpuAddress(storage.deviceResource) + 0x100);
  noteGpuWork(gpu);
  submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  sim::SubmittedBatch executed;
  ASSERT_TRUE(kernel().lastSubmittedBatch(executed));
  const uint32_t handle = objectHandle(storage.deviceResource->kernelBuffer);
  EXPECT_NE(std::find(executed.ObjectHandles.begin(), executed.ObjectHandles.end(), handle),
            executed.ObjectHandles.end())
      << "the target the surface names goes with the execution";
  EXPECT_EQ(entryAt(entries, 49)->offset, 0u) << "mapped to no slot";
  for (uint32_t i = 50; i < 56; ++i)
    EXPECT_EQ(entryAt(entries, i)->offset, 0u) << "beyond the draw-buffer count: " << i;
}

// A render target tracked by a SurfRes: its cached state is written with
// the address of the allocation the SurfRes binds, the aux surface's
// allocation gets bytes 40-47 only when bits 1-0 of the state's aux mode
// are 1 and the SurfRes's aux is not disabled, and the rendered event goes
// to the SurfRes when its mask wants it or the dump setting is on.
TEST_F(BindingTablesTest, ASurfResTargetNamesItsAuxAndSendsItsRenderedEvent) {
  constexpr uint32_t kAddressOffset = 0x100, kAuxOffset = 0x3000;
  // The mask bit of an event is its number minus 2.
  constexpr uint32_t kWantsRender = 1u << (kSurfResRender - 2);
  GpuResource* bound = allocation();
  GpuResource* aux = allocation();
  struct Case {
    const char* what;
    uint32_t stateAuxMode;
    bool auxDisabled;
    uint32_t mask;
    uint32_t dump;
    bool auxAddressed;
    uint32_t renderEvents;
  };
  const Case cases[] = {
      {"aux mode 1, wanting the event", 1, false, kWantsRender, 0, true, 1},
      {"aux mode 5 ends in 1 too", 5, false, 0, 0, true, 0},
      {"depth aux mode 3", 3, false, 0, 0, false, 0},
      {"no aux mode, dumping", 0, false, 0, 1, false, 1},
      {"the aux is disabled", 1, true, kWantsRender, 0, false, 1},
  };
  // Has to come before the two settings change, so that TearDown gets the original values back.
  keepSurfResSettings();
  settings().OGL_surfResHwStateCacheEnableMask = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_surfResDumpEnable = c.dump;
    // A new SurfRes for each case starts with an empty log, so the events counted below belong to
    // this case.
    SurfRes surfRes;
    surfRes.binding.primary = bound;
    surfRes.auxAllocation = aux;
    surfRes.auxDisabled = c.auxDisabled ? 1 : 0;
    RenderSurfaceFields target{};
    target.surfRes = &surfRes;
    target.eventMask = &c.mask;
    CachedSurfaceState& cached = blocks.give(target)->states[0];
    // The stamp and the sRGB flag match the SurfRes and the draw, which makes the cached state
    // current. It is then written as it is, and its mark 0xC2 comes back in the entry.
    cached.stamp = surfRes.generation;
    cached.srgbWrite = hw().drawSurfaces.srgbWrite;
    cached.state.dwords[0] = 0xC2;
    // Only the two low bits count: 5 is binary 101 and ends in 01, so it gets the address, while 3
    // ends in 11 and does not.
    cached.state.dwords[6] = c.stateAuxMode;
    cached.state.dwords[8] = kAddressOffset;
    cached.state.dwords[10] = kAuxOffset;
    hw().drawSurfaces.attachments[0] = &target;
    hw().drawSurfaces.drawBufferCount = 1;
    hw().renderTargetMap[0] = 0;
    shadow().renderTargetsInFragmentTable = 0;
    markDirty(kPipelineDirtyFragmentSurfaces);
    const test::DecodedBatch b = phase();
    ASSERT_NE(b.find(kEditPs), nullptr);
    const std::vector<EditEntry> entries = editEntries(*b.find(kEditPs));
    const EditEntry* entry = entryAt(entries, 48);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->offset, 0u);
    EXPECT_EQ(surfaceAt(entry->offset)[0], 0xC2u) << "the cached state";
    EXPECT_EQ(addressAt(entry->offset, 32), gpuAddress(bound) + kAddressOffset);
    EXPECT_EQ(addressAt(entry->offset, 40), c.auxAddressed ? gpuAddress(aux) + kAuxOffset : uint64_t(kAuxOffset));
    EXPECT_EQ(executedWith(aux), c.auxAddressed) << "the aux allocation is registered with its address";
    uint32_t renders = 0;
    // The count is capped at the log's capacity, so the loop stays inside the array even if
    // logCount is larger.
    for (uint32_t i = 0; i < std::min(surfRes.logCount, kSurfResLogCapacity); ++i)
      renders += surfRes.log[i].event == kSurfResRender;
    EXPECT_EQ(renders, c.renderEvents);
    hw().dirty = HardwareDirtyBits{};
  }
  // The target is local to the loop body and gone by now; leaving its pointer in the attachment
  // would let a later draw read a dead object.
  hw().drawSurfaces.attachments[0] = nullptr;
}

// The window's multisample colour buffer drawn through its tracking
// enters the rendered list the resolves consume when the tracking is a
// multisample colour one: path 4 with a presentation layout type below 2,
// whatever its layout kind.
TEST_F(BindingTablesTest, ATrackedWindowMultisampleTargetIsListedByItsPathAndLayoutType) {
  struct Listed {
    std::vector<RenderSurfaceFields*> entered;
    // The hook is a plain function pointer, so the collector travels beside it as an untyped owner
    // pointer and is cast back here.
    static void enter(void* owner, RenderSurfaceFields* surface) {
      static_cast<Listed*>(owner)->entered.push_back(surface);
    }
  };
  struct Case {
    const char* what;
    int32_t path;
    uint32_t layoutType;
    uint32_t layoutKind;
    bool listed;
  };
  const Case cases[] = {
      {"multisample colour, layout type 0", 4, 0, 2, true},
      {"multisample colour, layout type 1", 4, 1, 2, true},
      {"multisample colour, direct layout kind", 4, 0, 0, true},
      {"layout type 2", 4, 2, 0, false},
      {"not a multisample colour path", -1, 0, 0, false},
  };
  GpuResource* bound = allocation();
  Listed listed;
  hw().drawSurfaces.markStorageRendered = Listed::enter;
  hw().drawSurfaces.renderedListOwner = &listed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurfRes surfRes;
    surfRes.binding.primary = bound;
    surfRes.path = c.path;
    surfRes.layoutType = c.layoutType;
    surfRes.layoutKind = c.layoutKind;
    RenderSurfaceFields target{};
    target.surfRes = &surfRes;
    CachedSurfaceState& cached = blocks.give(target)->states[0];
    cached.stamp = surfRes.generation;
    cached.srgbWrite = hw().drawSurfaces.srgbWrite;
    cached.state.dwords[0] = 0xC2;
    // The window's multisample buffer has an attachment slot of its own, so draw buffer 0 is
    // mapped to that slot rather than to slot 0.
    hw().drawSurfaces.attachments[kAttachmentSlotDefaultMultisample] = &target;
    hw().drawSurfaces.drawBufferCount = 1;
    hw().renderTargetMap[0] = int32_t(kAttachmentSlotDefaultMultisample);
    shadow().renderTargetsInFragmentTable = 0;
    // One collector serves all the cases, so it is emptied before each phase.
    listed.entered.clear();
    markDirty(kPipelineDirtyFragmentSurfaces);
    const test::DecodedBatch b = phase();
    ASSERT_NE(b.find(kEditPs), nullptr);
    // Compares the whole list, so a target entered twice fails as well as one that is missing.
    EXPECT_EQ(listed.entered, c.listed ? std::vector<RenderSurfaceFields*>{&target} : std::vector<RenderSurfaceFields*>{});
    hw().dirty = HardwareDirtyBits{};
  }
  hw().drawSurfaces.attachments[kAttachmentSlotDefaultMultisample] = nullptr;
  // The hook and its owner refer to a local object, so both are removed before the test returns.
  hw().drawSurfaces.markStorageRendered = nullptr;
  hw().drawSurfaces.renderedListOwner = nullptr;
}

TEST_F(BindingTablesTest, ThePlatformsRenderTargetWorkaroundsFollowTheTargets) {
  SurfaceStorageFields storage{};
  storage.deviceResource = allocation();
  RenderSurfaceFields target{};
  target.storage = &storage;
  hw().drawSurfaces.attachments[0] = &target;
  hw().renderTargetMap[0] = 0;
  setWorkaround(Workaround::RenderTargetTypeRegister);
  setWorkaround(Workaround::RenderTargetPassFlush);
  struct Case {
    const char* what;
    uint32_t surfaceType;
    uint32_t drawBuffers;
    uint32_t registerValue;
  };
  // The last case keeps surface type 2 but draws no buffers. It expects the 2D value, which shows
  // that the type is taken from targets that are drawn and not from what is merely attached.
  for (const Case& c : {Case{"a 2D target", 1, 1, 0x20000000}, Case{"a 3D target", 2, 1, 0x20002000},
                        Case{"no target drawn", 2, 0, 0x20000000}}) {
    // The surface type sits in the top three bits of dword 0, hence the shift by 29.
    storage.preparedStates[0].dwords[0] = c.surfaceType << 29;
    hw().drawSurfaces.drawBufferCount = c.drawBuffers;
    shadow().renderTargetsInFragmentTable = 0;
    markDirty(kPipelineDirtyFragmentSurfaces);
    const test::DecodedBatch b = phase();
    std::vector<uint32_t> values;
    bool targetFlush = false;
    for (const test::DecodedCommand& command : b.Commands) {
      // A register write is recognised by its header and the register offset in dword 1; the value
      // is in dword 2. All such writes are collected, so a second one in the same phase fails the
      // comparison.
      if (command.Header.Raw == 0x11000001 && command.dword(1) == 0x7010)
        values.push_back(command.dword(2));
      // Both bits of 0x00101000 have to be set in the same command; other bits may be set as well.
      targetFlush = targetFlush || (command.Header.Raw == 0x7A000004 && (command.dword(1) & 0x00101000) == 0x00101000);
    }
    EXPECT_EQ(values, std::vector<uint32_t>{c.registerValue}) << c.what;
    EXPECT_TRUE(targetFlush) << c.what << ": the render-target flush";
    hw().dirty = HardwareDirtyBits{};
  }
  setWorkaround(Workaround::RenderTargetTypeRegister, false);
  setWorkaround(Workaround::RenderTargetPassFlush, false);
  // The last phase above left the targets marked as in place, so the fragment stage is dirty but
  // has no target pass to run.
  markDirty(kPipelineDirtyFragmentSurfaces);
  for (const test::DecodedCommand& command : phase().Commands)
    EXPECT_NE(command.dword(1), 0x7010u) << "the targets in place: no render-target pass";
}

TEST_F(BindingTablesTest, TheRenderTargetCounterFlushesOnceMoreThanSixteenWereDrawn) {
  setWorkaround(Workaround::RenderTargetCountFlush);
  hw().drawSurfaces.drawBufferCount = 5;
  shadow().renderTargetFlushCounter = 0;
  std::vector<uint32_t> counters;
  std::vector<bool> flushes;
  // Every draw adds its five draw buffers, even though the targets are already in the table. The
  // fourth reaches 20, which is over 16, so it flushes and the counter restarts at that draw's own
  // 5.
  for (int draw = 0; draw < 5; ++draw) {
    markDirty(kPipelineDirtyFragmentSurfaces);
    const test::DecodedBatch b = phase();
    const test::DecodedCommand* flush = b.find(0x7A000000);
    // A phase without the command gives a null pointer, which counts as no flush.
    flushes.push_back(flush && flush->dword(1) == (0x01000000u | 1u << 12));
    counters.push_back(shadow().renderTargetFlushCounter);
    hw().dirty = HardwareDirtyBits{};
  }
  EXPECT_EQ(counters, (std::vector<uint32_t>{5, 10, 15, 5, 10})) << "20 exceeds 16: the count starts again";
  EXPECT_EQ(flushes, (std::vector<bool>{false, false, false, true, false}));
}

TEST_F(BindingTablesTest, TheMultisampleEntryCopiesTheTemplateOfTheSampleCount) {
  struct Case {
    uint32_t samples;
    int32_t templateIndex;
  };
  // The template index is log2 of the sample count minus 1: 4 samples give 1 and 16 give 3. Counts
  // of 1 and 3 have no template and expect the null entry.
  for (const Case& c : {Case{4, 1}, Case{16, 3}, Case{1, -1}, Case{3, -1}}) {
    // This flag asks for the extra multisample entry at index 98. It comes on top of the eight
    // targets, which makes nine entries.
    fragmentLayout.flags1 = 0x2;
    hw().drawSurfaces.layouts[4] = &fragmentLayout;
    shadow().drawSampleCount = c.samples;
    shadow().renderTargetsInFragmentTable = 0;
    markDirty(kPipelineDirtyFragmentSurfaces);
    const test::DecodedBatch b = phase();
    ASSERT_NE(b.find(kEditPs), nullptr);
    const std::vector<EditEntry> entries = editEntries(*b.find(kEditPs));
    ASSERT_EQ(entries.size(), 9u);
    const EditEntry* entry = entryAt(entries, 98);
    ASSERT_NE(entry, nullptr);
    if (c.templateIndex < 0) {
      EXPECT_EQ(entry->offset, 0u) << c.samples << " samples";
    } else {
      // All 64 bytes are compared, because this entry is a plain copy and gets no address filled
      // in.
      EXPECT_EQ(std::memcmp(surfaceAt(entry->offset), gpu.indirectState.msaaNullSurfaces[c.templateIndex], 64), 0)
          << c.samples << " samples";
    }
    hw().dirty = HardwareDirtyBits{};
  }
}

TEST_F(BindingTablesTest, StagesThatOnlySentConstantsGetTheirPointersDomainFirst) {
  int dummy = 0;
  // The programs only need to be non-null here, so both point to a dummy. They are reset at the
  // end because the dummy is local.
  hw().hullProgram = hw().domainProgram = &dummy;
  // No surfaces are dirty; these two stage bits alone ask for the pointers. The phase uses them
  // up, so they must read 0 afterwards.
  hw().emittedStageMask = 0x02 | 0x04;
  const test::DecodedBatch b = phase(false, true);
  EXPECT_EQ(headers(b), (std::vector<uint32_t>{kPointerDs, kPointerHs}));
  EXPECT_EQ(hw().emittedStageMask, 0u);
  hw().hullProgram = hw().domainProgram = nullptr;
}

TEST_F(BindingTablesTest, TheInPlaceTableIsCopiedNextToTheSurfacesAtMostItsEntries) {
  useEditPath(false);
  GpuResource* buffer = allocation();
  const MarkedState state(0xD0);
  // Binds the buffer at slot 2 with offset 0x40, generation 1 and size 256. The entry is written
  // to the surface-state buffer later, when the phase runs.
  writeBufferSurfaceEntry(gpu, kHardwareStageVertex, state.dwords, 0x40, buffer, 1, 2, 256);
  // The copy stops at 102 entries: a declared 200 takes 4 * 102 = 408 bytes, while 8 takes 32.
  for (const auto& [declared, copied] : {std::pair<uint8_t, uint32_t>{8, 8}, {200, 102}}) {
    vertexLayout.bufferSlotCount = 1;
    vertexLayout.bufferSlots[0] = 2;
    vertexLayout.bindingTableEntryCount = declared;
    hw().drawSurfaces.layouts[0] = &vertexLayout;
    shadow().changedSlots[kHardwareStageVertex].buffers = 1u << 2;
    markDirty(kPipelineDirtyVertexSurfaces);
    const test::DecodedBatch b = phase();
    ASSERT_NE(b.find(kPointerVs), nullptr);
    // On this path the pointer is a byte offset into the surface-state buffer, not a count of
    // 64-byte units as on the edit path. Its low five bits are masked off, so the table must start
    // on a 32-byte boundary.
    const uint32_t table = b.find(kPointerVs)->dword(1) & 0xFFE0;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(surfaceHeap().mapping + table) % 32, 0u);
    // The table is the last thing placed in the buffer, so the end of the used part gives its
    // length.
    EXPECT_EQ(surfaceHeap().used, table + 4 * copied) << "declared " << int(declared);
    // Buffer slots begin at table index 0, so slot 2 is dword 2, and that dword is the byte offset
    // of the surface.
    const uint32_t entry = surfaceAt(table)[2];
    EXPECT_EQ(surfaceAt(entry)[0], 0xD0u);
    EXPECT_EQ(addressAt(entry, 32), gpuAddress(buffer) + 0x40);
    hw().dirty = HardwareDirtyBits{};
  }
}

TEST_F(BindingTablesTest, ABufferSlotChangesOnlyWhenWhatItNamesChanges) {
  GpuResource* first = allocation();
  GpuResource* second = allocation();
  const MarkedState state(0xE0);
  // The starting binding that the first case repeats. Each later case changes one more value and
  // keeps the others from the case before, so their order matters.
  writeBufferSurfaceEntry(gpu, kHardwareStageFragment, state.dwords, 16, first, 7, 5, 64);
  struct Case {
    const char* what;
    GpuResource* buffer;
    uint32_t offset, generation, size;
    bool marks;
  };
  const Case cases[] = {
      {"the same binding", first, 16, 7, 64, false},
      {"another buffer", second, 16, 7, 64, true},
      {"another offset", second, 32, 7, 64, true},
      {"another generation", second, 32, 8, 64, true},
      {"another size", second, 32, 8, 128, true},
      {"unbound", nullptr, 32, 8, 128, true},
  };
  for (const Case& c : cases) {
    // The binder only ever adds marks, so both are cleared first to show what this single call
    // does.
    shadow().changedSlots[kHardwareStageFragment].buffers = 0;
    hw().dirty = HardwareDirtyBits{};
    writeBufferSurfaceEntry(gpu, kHardwareStageFragment, state.dwords, c.offset, c.buffer, c.generation, 5, c.size);
    EXPECT_EQ(shadow().changedSlots[kHardwareStageFragment].buffers == 1u << 5, c.marks) << c.what;
    EXPECT_EQ((hw().dirty.pipelineDirty & kPipelineDirtyFragmentSurfaces) != 0, c.marks) << c.what;
  }
  const UniformBufferSlot& gathered = shadow().uniformBufferSlots[kHardwareStageFragment][5];
  EXPECT_EQ(gathered.buffer, nullptr) << "the CPU gathers read the unbound slot as empty";
  // Binding again after the unbind must refill the slot. The reference taken above sees the new
  // values, since it names the slot itself and not a copy.
  writeBufferSurfaceEntry(gpu, kHardwareStageFragment, state.dwords, 32, first, 9, 5, 128);
  EXPECT_EQ(gathered.buffer, first->kernelBuffer);
  EXPECT_EQ(gathered.rangeOffset, 32u);
  EXPECT_EQ(gathered.rangeSize, 128u);
  // The rebind just above marked the stage dirty; without this reset the check below would see
  // that mark and not the two ignored calls.
  hw().dirty = HardwareDirtyBits{};
  writeBufferSurfaceEntry(gpu, 5, state.dwords, 0, first, 1, 0, 16);
  writeBufferSurfaceEntry(gpu, kHardwareStageVertex, state.dwords, 0, first, 1, 16, 16);
  EXPECT_EQ(hw().dirty.pipelineDirty, 0u) << "a stage or slot out of range is ignored";
}

} // namespace
} // namespace qa
