// The driver's back-end interface against the zivido.so stand-in: the
// forwarding table, the one-time load, teardown, the tessellation words of
// hull and domain outputs and the program-level link.
#include "tests/platform/BackendTestSupport.h"

#include "platform/backend/Zivido.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace qa::test {
namespace {

uint64_t word(const void *pointer) { return uint64_t(reinterpret_cast<uintptr_t>(pointer)); }

// EXPECT_GT does not stop the test, so the count is checked again before count - 1 could wrap.
// With no calls the result is zeroed, and its slot 0 looks like a real init call; the failed
// expectation is what tells them apart.
ZividoCall lastCall() {
  ZividoCall call = {};
  const uint32_t count = zividoCallCount();
  EXPECT_GT(count, 0u);
  if (count)
    zividoGetCall(count - 1, &call);
  return call;
}

// Walks the record until zividoGetCall reports that index i does not exist, so no separate count
// is needed.
uint32_t callsOfSlot(uint32_t slot) {
  uint32_t calls = 0;
  ZividoCall call;
  for (uint32_t i = 0; zividoGetCall(i, &call); ++i)
    calls += call.slot == slot;
  return calls;
}

// The first field of an output is the pointer to its description, hence the two steps. Neither
// pointer is checked: do not use this on a failed compile or on an output made under
// ZIVIDO_NO_DESCRIPTION.
uint32_t descriptionWord(void *output, uint32_t offset) {
  const uint8_t *description = *static_cast<uint8_t **>(output);
  uint32_t value;
  std::memcpy(&value, description + offset, 4);
  return value;
}

class BackendInterfaceTest : public BackendFixture {
protected:
  void SetUp() override {
    zividoReset();
    BackendFixture::SetUp();
  }
  // The library's context is released by the base teardown, so live handles can be checked only
  // after it.
  void TearDown() override {
    BackendFixture::TearDown();
    EXPECT_EQ(zividoLiveHandles(), 0u) << "the library's context is released at teardown";
    EXPECT_EQ(zividoMisuseCount(), 0u);
    zividoReset();
  }

  // Loads the library with a first call and forgets the calls so far.
  void load() {
    // The fault keeps this call from leaving a system kernel that would have to be freed, while
    // the library is still opened and initialised. The reset then empties the record, so tests
    // count their own calls from zero; the driver's handle stays set.
    uint64_t kernelRecord[2] = {};
    zividoSetFaults(ZIVIDO_NO_SYSTEM_KERNEL);
    vxcGetSystemKernel(0, kernelRecord);
    ASSERT_NE(vxc().libraryHandle, nullptr);
    zividoReset();
  }
};

TEST_F(BackendInterfaceTest, TheFirstCallOpensTheLibraryAndHandsItThePlatform) {
  EXPECT_EQ(vxc().libraryHandle, nullptr);
  uint64_t kernelRecord[2] = {};
  EXPECT_EQ(vxcGetSystemKernel(2, kernelRecord), 1);
  EXPECT_EQ(zividoOpenCount(), 1u);
  ZividoCall init = {};
  ASSERT_TRUE(zividoGetCall(0, &init));
  EXPECT_EQ(init.slot, 0u);
  // The first three arguments point to records the library reads. The fourth is the address of the
  // handle field, not its value, because the library stores its context there.
  EXPECT_EQ(init.args[0], word(&vxc().platform));
  EXPECT_EQ(init.args[1], word(vxc().stageLayout));
  EXPECT_EQ(init.args[2], word(&vxc().adapterInfo));
  EXPECT_EQ(init.args[3], word(&vxc().libraryHandle));
  EXPECT_NE(vxc().libraryHandle, nullptr);

  uint8_t platform[32], layout[648], adapter[68];
  // Compares contents as well as addresses: the library hands back the bytes it saw during init,
  // and they must equal the platform block's records.
  ASSERT_TRUE(zividoInitRecords(platform, layout, adapter));
  EXPECT_EQ(std::memcmp(platform, &block->platform, 32), 0);
  EXPECT_EQ(std::memcmp(adapter, &block->adapterInfo, 68), 0);
  EXPECT_EQ(std::memcmp(layout, vxc().stageLayout, 648), 0);

  EXPECT_NE(kernelRecord[0], 0u) << "slot 40 stored the description";
  EXPECT_EQ(zividoLiveSystemKernels(), 1u);
  EXPECT_EQ(vxcFreeSystemKernel(kernelRecord), 1);
  EXPECT_EQ(zividoLiveSystemKernels(), 0u);
  EXPECT_EQ(zividoOpenCount(), 1u) << "loaded once";
}

TEST_F(BackendInterfaceTest, EachForwardingFunctionReachesItsSlotWithTheHandleInserted) {
  // Loading first keeps the init call out of the counts below and makes the handle known before it
  // is compared.
  load();
  void *handle = vxc().libraryHandle;
  // A zeroed request carries no bitcode, so the compiles fail and output stays null. The twelve
  // release cases (two kinds by six stages) then pass a null output, which gives the misuse count
  // of 12 checked at the end.
  VxcCompileRequest request = {};
  void *output = nullptr;
  uint64_t kernelRecord[2] = {};
  struct Case {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. They
    // share one signature, and each ignores the parameters it does not need.
    int32_t (*call)(VxcCompileRequest *, void **, uint64_t *);
    uint32_t slot;
    enum { Compile, Release, GetKernel, FreeKernel } kind;
  } cases[] = {
#define COMPILE(name, slot) {#name, [](VxcCompileRequest *r, void **o, uint64_t *) { return name(r, o); }, slot, Case::Compile},
#define RELEASE(name, slot) {#name, [](VxcCompileRequest *, void **o, uint64_t *) { return name(o); }, slot, Case::Release},
      COMPILE(vxcCompileVertexK11, 4) COMPILE(vxcCompileHullK11, 5) COMPILE(vxcCompileDomainK11, 6)
      COMPILE(vxcCompileGeometryK11, 7) COMPILE(vxcCompileFragmentK11, 8) COMPILE(vxcCompileComputeK11, 9)
      COMPILE(vxcCompileVertexK12, 10) COMPILE(vxcCompileHullK12, 11) COMPILE(vxcCompileDomainK12, 12)
      COMPILE(vxcCompileGeometryK12, 13) COMPILE(vxcCompileFragmentK12, 14) COMPILE(vxcCompileComputeK12, 15)
      RELEASE(vxcReleaseVertexOutputK11, 22) RELEASE(vxcReleaseHullOutputK11, 23)
      RELEASE(vxcReleaseDomainOutputK11, 24) RELEASE(vxcReleaseGeometryOutputK11, 25)
      RELEASE(vxcReleaseFragmentOutputK11, 26) RELEASE(vxcReleaseComputeOutputK11, 27)
      RELEASE(vxcReleaseVertexOutputK12, 28) RELEASE(vxcReleaseHullOutputK12, 29)
      RELEASE(vxcReleaseDomainOutputK12, 30) RELEASE(vxcReleaseGeometryOutputK12, 31)
      RELEASE(vxcReleaseFragmentOutputK12, 32) RELEASE(vxcReleaseComputeOutputK12, 33)
#undef COMPILE
#undef RELEASE
      {"vxcGetSystemKernel", [](VxcCompileRequest *, void **, uint64_t *k) { return vxcGetSystemKernel(7, k); }, 40,
       Case::GetKernel},
      {"vxcFreeSystemKernel", [](VxcCompileRequest *, void **, uint64_t *k) { return vxcFreeSystemKernel(k); }, 41,
       Case::FreeKernel},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = zividoCallCount();
    // The cases share output and kernelRecord, so the order of the table matters:
    // vxcGetSystemKernel fills the record that vxcFreeSystemKernel then frees.
    const int32_t result = c.call(&request, &output, kernelRecord);
    ASSERT_EQ(zividoCallCount(), before + 1);
    const ZividoCall call = lastCall();
    EXPECT_EQ(call.slot, c.slot);
    // The handle's place depends on the kind of call: second for a compile, first for getting a
    // kernel. Releasing and freeing take no handle at all.
    switch (c.kind) {
    case Case::Compile:
      EXPECT_EQ(call.argCount, 3u);
      EXPECT_EQ(call.args[0], word(&request));
      EXPECT_EQ(call.args[1], word(handle));
      EXPECT_EQ(call.args[2], word(&output));
      EXPECT_EQ(result, 0) << "a request without bitcode fails in the library";
      break;
    case Case::Release:
      EXPECT_EQ(call.argCount, 1u);
      EXPECT_EQ(call.args[0], word(&output));
      break;
    case Case::GetKernel:
      EXPECT_EQ(call.argCount, 3u);
      EXPECT_EQ(call.args[0], word(handle));
      EXPECT_EQ(call.args[1], 7u);
      EXPECT_EQ(call.args[2], word(kernelRecord));
      EXPECT_EQ(result, 1);
      break;
    case Case::FreeKernel:
      EXPECT_EQ(call.argCount, 1u);
      EXPECT_EQ(call.args[0], word(kernelRecord));
      EXPECT_EQ(result, 1);
      break;
    }
  }
  // Releasing null outputs is the library's misuse count; nothing else is.
  EXPECT_EQ(zividoMisuseCount(), 12u);
  // Clears the deliberate misuse count, which TearDown would otherwise report as a failure.
  zividoReset();
}

TEST_F(BackendInterfaceTest, SixteenFirstCallsAtOnceLoadTheLibraryOnce) {
  // Two callers' mutexes, as the shader and system-kernel paths hold.
  std::recursive_mutex shaderMutex, kernelMutex;
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&, t] {
      // Odd threads share one mutex and even threads the other, so two threads can be inside at
      // once. The callers' locks therefore do not protect the load; the interface has to do that
      // itself.
      std::lock_guard<std::recursive_mutex> lock(t % 2 ? shaderMutex : kernelMutex);
      ready.fetch_add(1);
      // The first thread in waits here holding its mutex, so the second arrival must hold the
      // other one, and the two make their first calls at nearly the same time. The counter never
      // falls, so later threads pass straight through.
      while (ready.load() < 2) {
      }
      uint64_t kernelRecord[2] = {};
      if (vxcGetSystemKernel(0, kernelRecord) != 1 || vxcFreeSystemKernel(kernelRecord) != 1)
        failures.fetch_add(1);
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
  // One open and one init, but sixteen kernel calls: the threads that lost the race must still
  // wait for the handle and then have their own call forwarded.
  EXPECT_EQ(zividoOpenCount(), 1u);
  EXPECT_EQ(callsOfSlot(0), 1u);
  EXPECT_EQ(callsOfSlot(40), 16u);
}

TEST_F(BackendInterfaceTest, DestroyingWithoutALoadTouchesNeitherTheLibraryNorDlclose) {
  // Nothing has called into the library yet, so there is no context to release and no library to
  // close. The second destroy below shows that repeating it is harmless.
  destroyShaderPlatformBlock(&block);
  destroyVxcInterface();
  EXPECT_EQ(zividoCallCount(), 0u);
  EXPECT_EQ(dlcloseCalls(), 0);
  EXPECT_EQ(vxcInterface(), nullptr);
  destroyVxcInterface();  // nothing left: nothing happens
}

TEST_F(BackendInterfaceTest, DestroyingALoadedInterfaceReleasesTheContextAndClosesTheLibrary) {
  load();
  // Read before the destroy because the interface no longer exists afterwards; the value serves
  // only the failure message.
  void *handle = vxc().libraryHandle;
  destroyShaderPlatformBlock(&block);
  destroyVxcInterface();
  // load() emptied the record, so the one call left is the release of the context through slot 1.
  ASSERT_EQ(zividoCallCount(), 1u);
  const ZividoCall call = lastCall();
  EXPECT_EQ(call.slot, 1u);
  EXPECT_NE(call.args[0], 0u);
  EXPECT_EQ(zividoLiveHandles(), 0u) << "the handle " << handle << " was released";
  EXPECT_EQ(dlcloseCalls(), 1);
}

TEST_F(BackendInterfaceTest, AnInitWithoutHandleIsRetriedByTheNextCall) {
  // Init runs but stores no handle. The driver must not forward the kernel call without one, so
  // slot 40 stays unused and the handle stays null, which makes the next call run init again: two
  // calls of slot 0 in all.
  zividoSetFaults(ZIVIDO_NO_HANDLE);
  uint64_t kernelRecord[2] = {};
  EXPECT_EQ(vxcGetSystemKernel(0, kernelRecord), 0) << "no context: the call fails";
  EXPECT_EQ(callsOfSlot(40), 0u);
  zividoSetFaults(0);
  EXPECT_EQ(vxcGetSystemKernel(0, kernelRecord), 1);
  EXPECT_EQ(callsOfSlot(0), 2u);
  EXPECT_EQ(vxcFreeSystemKernel(kernelRecord), 1);
}

TEST_F(BackendInterfaceTest, HullOutputsGetTheControlPointCountOrTheHullValues) {
  struct Case {
    uint8_t flags;
    // The expected words are listed with 776 before 772. For flags 0x02 that means the control
    // point count 5 at 776 and the second hull value 9 at 772.
    uint32_t word776, word772;
  } cases[] = {
      {0x01, 5, 5},  // f bit 0: the count in both
      {0x02, 5, 9},  // f bit 1: the count, then the second hull value
      {0x00, 7, 9},  // neither: both hull values
  };
  uint8_t state[kVxcStateRecordSize] = {};
  // 5 << 3 is 40. The count differs from the hull values 7 and 9, so each expected word shows
  // which source it came from.
  state[0] = 5 << 3;  // five input control points in bits 3-8
  for (const Case &c : cases) {
    ShaderIrModule &hull = makeModule(1);
    hull.stageFlags[0] = c.flags;
    hull.setHullValues(7, 9);
    void *output = nullptr;
    ASSERT_TRUE(compilesOnBackEnd(kVxcFamilyK12, hull, state, &output)) << int(c.flags);
    EXPECT_EQ(lastCall().slot, 11u);
    EXPECT_EQ(descriptionWord(output, 776), c.word776) << int(c.flags);
    EXPECT_EQ(descriptionWord(output, 772), c.word772) << int(c.flags);
    releaseBackEndOutput(kVxcFamilyK12, 1, &output);
    EXPECT_EQ(lastCall().slot, 29u);
  }
  EXPECT_EQ(zividoLiveOutputs(), 0u);
}

TEST_F(BackendInterfaceTest, DomainOutputsGetTheTessellationCodes) {
  ShaderIrModule &domain = makeModule(2);
  // The output words are not a plain copy of these bytes: 2, 1, 0, 0 comes out as 2, 3, 1 at
  // offsets 772, 776 and 780. A hull output uses 772 and 776 for other values.
  const uint8_t layout[4] = {2, 1, 0, 0};  // domain 2, partitioning 3, topology 1
  domain.setTessEvalLayout(layout);
  uint8_t state[kVxcStateRecordSize] = {};
  void *output = nullptr;
  ASSERT_TRUE(compilesOnBackEnd(kVxcFamilyK11, domain, state, &output));
  EXPECT_EQ(lastCall().slot, 6u);
  EXPECT_EQ(descriptionWord(output, 772), 2u);
  EXPECT_EQ(descriptionWord(output, 776), 3u);
  EXPECT_EQ(descriptionWord(output, 780), 1u);
  releaseBackEndOutput(kVxcFamilyK11, 2, &output);
  EXPECT_EQ(lastCall().slot, 24u);
  EXPECT_EQ(zividoLiveOutputs(), 0u);
}

TEST_F(BackendInterfaceTest, CompilesFailWithoutAnOutputOrADescription) {
  uint8_t state[kVxcStateRecordSize] = {};
  ShaderIrModule &hull = makeModule(1);
  void *output = nullptr;
  // Refused before the library is loaded, so not even an init call is recorded.
  EXPECT_FALSE(compilesOnBackEnd(13, hull, state, &output)) << "a family without compile slots";
  EXPECT_EQ(zividoCallCount(), 0u);

  zividoSetFaults(ZIVIDO_FAIL_COMPILE);
  EXPECT_FALSE(compilesOnBackEnd(kVxcFamilyK12, hull, state, &output));
  EXPECT_EQ(output, nullptr);

  // Setting faults replaces the earlier set, so compiles succeed again here. The output exists
  // without a description: the driver must check for that before writing the hull words, and the
  // caller still has to release the output.
  zividoSetFaults(ZIVIDO_NO_DESCRIPTION);
  EXPECT_TRUE(compilesOnBackEnd(kVxcFamilyK12, hull, state, &output)) << "the words are skipped";
  ASSERT_NE(output, nullptr);
  releaseBackEndOutput(kVxcFamilyK12, 1, &output);
  EXPECT_EQ(zividoLiveOutputs(), 0u);

  // A module the verifier refuses.
  zividoSetFaults(0);
  ShaderIrModule &broken = makeModule(0);
  // Begins with the LLVM bitcode signature, followed by bytes that form no valid module, so a
  // check of the signature alone would not reject it.
  const uint8_t junk[] = {'B', 'C', 0xC0, 0xDE, 1, 2, 3, 4};
  broken.replaceBitcode(junk, sizeof junk);
  EXPECT_FALSE(compilesOnBackEnd(kVxcFamilyK11, broken, state, &output));
  EXPECT_EQ(output, nullptr);
}

// The record of compile requests stops at 1024 between resets: a process
// that compiles without end keeps answers but no longer grows the record.
TEST_F(BackendInterfaceTest, TheRecordOfCompileRequestsIsBounded) {
  ShaderIrModule &vertex = makeModule(0);
  uint8_t state[kVxcStateRecordSize] = {};
  uint8_t request[ZIVIDO_REQUEST_SIZE];
  // 1030 compiles go six past the limit of 1024, so index 1023 is the last one kept. Each output
  // is released in its own round, which keeps the live count at zero however many compiles run.
  for (uint32_t i = 0; i < 1030; ++i) {
    void *output = nullptr;
    ASSERT_TRUE(compilesOnBackEnd(kVxcFamilyK11, vertex, state, &output)) << i;
    releaseBackEndOutput(kVxcFamilyK11, 0, &output);
  }
  EXPECT_NE(zividoGetCompileRequest(1023, request), -1);
  EXPECT_EQ(zividoGetCompileRequest(1024, request), -1);
  EXPECT_LE(zividoCallCount(), 16384u);
  EXPECT_EQ(zividoLiveOutputs(), 0u);
  zividoReset();
  EXPECT_EQ(zividoGetCompileRequest(0, request), -1);
}

TEST_F(BackendInterfaceTest, CompileRecordsTheDefaultKernelOfTheBitcodeAndState) {
  ShaderIrModule &fragment = makeModule(4);
  uint8_t state[kVxcStateRecordSize] = {};
  // One nonzero state byte is enough to show that the state reaches the library, since the
  // expected kernel is computed from both the bitcode and the state.
  state[5] = 0x21;
  void *output = nullptr;
  ASSERT_TRUE(compilesOnBackEnd(kVxcFamilyK11, fragment, state, &output));
  const uint8_t *description = *static_cast<uint8_t **>(output);
  const uint8_t *kernel;
  std::memcpy(&kernel, description + 688, sizeof kernel);
  EXPECT_EQ(descriptionWord(output, 712), 64u);
  uint8_t expected[64];
  // Recomputes the kernel from the same inputs. The comparison must come before the release,
  // because the kernel pointer leads into the output.
  zividoDefaultKernel(fragment.bitcode().data(), fragment.bitcode().size(), state, expected);
  EXPECT_EQ(std::memcmp(kernel, expected, 64), 0);
  releaseBackEndOutput(kVxcFamilyK11, 4, &output);
}

// A vertex stage whose outputs sit at locations 0, 2 and 1 and a fragment
// stage, linked with and without transform-feedback varyings.
class StageLinkTest : public BackendInterfaceTest {
protected:
  void SetUp() override {
    BackendInterfaceTest::SetUp();
    vertex = &makeModule(0);
    fragment = &makeModule(4);
    vertex->declareOutput(0, 7, 0, 0, true);
    vertex->declareOutput(1, 20, 0, 0, true);
    vertex->declareOutput(2, 9, 0, 0, true);
    // Runs after the last declaration because it assigns the locations. They come out as 0, 2 and
    // 1, the order of the declared values 7, 20 and 9.
    computeVaryingPackOrder(*vertex);
    // The array is indexed by stage, and the stages that are not part of the program stay null.
    modules[0] = vertex;
    modules[4] = fragment;
    ZividoLinkConfig config = {};
    // Both stages get new flags, but only the vertex stage gets new bitcode, so the tests can tell
    // a replaced module from one that keeps its own.
    config.rewriteFlags[0] = config.rewriteFlags[4] = 1;
    config.stageFlags[0] = 0x11223344;
    config.thirdMaskByte[0] = 1;
    config.stageFlags[4] = 0x55;
    config.replaceBitcode[0] = 1;
    // Each value names its entry: 0x42 can only have come from location 2.
    for (uint32_t l = 0; l < ZIVIDO_LOCATION_COUNT; ++l)
      config.locationValues[l] = uint8_t(0x40 + l);
    zividoSetLinkConfig(&config);
  }

  ShaderIrModule *vertex = nullptr;
  ShaderIrModule *fragment = nullptr;
  ShaderIrModule *modules[kVxcStageCount] = {};
};

TEST_F(StageLinkTest, WithVaryingsTheLastStageGetsItsLinkPositions) {
  const int varyings = 1;
  const uint8_t *fragmentBitcode = nullptr;
  size_t size = 0;
  // Notes the address of the fragment's bitcode before the link, to show afterwards that it was
  // neither replaced nor moved.
  ASSERT_TRUE(fragment->takeBitcode(&fragmentBitcode, &size));
  ASSERT_EQ(vxcLinkStageInterfaces(modules, &varyings), 1);
  EXPECT_EQ(vertex->outputsLinked, 1);
  // Output i at location l gets the library's byte of entry l, for i below
  // the count: one past the location of the last output in table order
  // (output 2 at location 1), so output 2 itself gets none.
  EXPECT_EQ(vertex->mOutRegAbsolutePos[0], 0x40);
  // The last output in table order is at location 1, so the count is 1 + 1 = 2 and outputs 0 and 1
  // are filled. Output 1 sits at location 2 and gets 0x40 + 2; output 2 is past the count and
  // stays 0.
  EXPECT_EQ(vertex->mOutRegAbsolutePos[1], 0x42);
  EXPECT_EQ(vertex->mOutRegAbsolutePos[2], 0);
  EXPECT_EQ(vertex->stageFlagWord(), 0x11223344u);
  EXPECT_EQ(vertex->thirdMaskByte, 1);
  EXPECT_EQ(fragment->stageFlagWord(), 0x55u);
  // Replaced bitcode arrives in a library buffer, which is given back through slot 2. The vertex
  // module still has bitcode after that, so it must hold its own copy.
  EXPECT_EQ(callsOfSlot(2), 1u) << "only the replaced bitcode is freed";
  EXPECT_EQ(zividoLiveBitcodeBuffers(), 0u);
  EXPECT_EQ(fragment->bitcode().data(), fragmentBitcode) << "the fragment keeps its own bitcode";
  EXPECT_FALSE(vertex->bitcode().empty());
}

TEST_F(StageLinkTest, WithoutVaryingsFlagsAndBitcodeStillApply) {
  // A null pointer means no transform-feedback varyings: the output positions are left alone,
  // while flags and bitcode are still taken over.
  ASSERT_EQ(vxcLinkStageInterfaces(modules, nullptr), 1);
  EXPECT_EQ(vertex->outputsLinked, 0);
  for (uint8_t position : vertex->mOutRegAbsolutePos)
    EXPECT_EQ(position, 0);
  EXPECT_EQ(vertex->stageFlagWord(), 0x11223344u);
  EXPECT_EQ(fragment->stageFlagWord(), 0x55u);
  EXPECT_EQ(callsOfSlot(2), 1u);
  EXPECT_EQ(zividoLiveBitcodeBuffers(), 0u);
}

TEST_F(StageLinkTest, AFailedLinkChangesNoModule) {
  zividoSetFaults(ZIVIDO_FAIL_LINK);
  // A value that differs from the configured 0x11223344 shows that the flags were left alone, not
  // just that they are zero. After a failure there is also no bitcode buffer to free.
  vertex->stageFlags[0] = 0x10;
  EXPECT_EQ(vxcLinkStageInterfaces(modules, nullptr), 0);
  EXPECT_EQ(vertex->stageFlagWord(), 0x10u);
  EXPECT_EQ(callsOfSlot(2), 0u);
}

TEST_F(StageLinkTest, ModulesWithoutAnInterfaceAreNotLinked) {
  ShaderIrHandle *handle = nullptr;
  ASSERT_EQ(createShaderIrModule(1, nullptr, 0, &context, &handle), 1);
  // Handed to the fixture's list as soon as it exists, since this module was not made through
  // makeModule.
  handles.push_back(handle);
  ShaderIrModule *alone[kVxcStageCount] = {handle->module};
  EXPECT_EQ(vxcLinkStageInterfaces(alone, nullptr), 0);
  // The refusal comes before the library is loaded, so there is no init call either.
  EXPECT_EQ(zividoCallCount(), 0u);
}

} // namespace
} // namespace qa::test
