// Compute groups on the kernel runtime: invocations that share memory and
// meet at the group barrier, the system values that name them, the memory
// atomics by their operation codes (a reference applies GL's rule for each
// in invocation order), and kernels that declare what the runtime has no
// definition of, which fail to compile naming it.
#include "tests/platform/gpu/kernels/KernelModules.h"

#include <algorithm>
#include <functional>

namespace qa::test {
namespace {

// Runs small kernels written as IR text on the kernel runtime, without a GL context, and checks
// the words they leave in an ordinary vector. A test compiles its text with kernelOfText, places a
// vector in an ArrayAccess under this entry, and passes both to gpu::runComputeGroup one group at
// a time. Both kernels reach that vector through GetBufferPtr(0, 1), so the entry has to agree
// with that pair of arguments. The last test stops at the compile and needs no buffer.
constexpr uint32_t kStorageEntry = 56;

// Each invocation stores 3 x its global index into shared memory, meets
// the others, then writes the value of its mirror invocation (7 - local
// index) to the storage buffer at its global index, and counts local
// index + 1 into word 64 with an atomic add.
constexpr const char kReverseThroughShared[] = R"(
@ThreadGroupSize_X = constant i32 8
@ThreadGroupSize_Y = constant i32 1
@ThreadGroupSize_Z = constant i32 1
declare float @orvx.OrvISA.DCL.SystemValue.f32(i32)
declare i32 addrspace(3)* @orvx.OrvISA.GetBufferPtr.p3i32(i32, i32)
declare i32 addrspace(131072)* @orvx.OrvISA.GetBufferPtr.p131072i32(i32, i32)
declare void @orvx.OrvISA.threadgroupbarrier()
declare void @orvx.OrvISA.memoryfence(i1, i1, i1, i1, i1, i1)
declare i32 @orvx.OrvISA.dwordatomicraw.p131072i32(i32 addrspace(131072)*, i32, i32, i32)
define void @entry() {
  %localBits = call float @orvx.OrvISA.DCL.SystemValue.f32(i32 17)
  %local = bitcast float %localBits to i32
  %groupBits = call float @orvx.OrvISA.DCL.SystemValue.f32(i32 14)
  %group = bitcast float %groupBits to i32
  %base = mul i32 %group, 8
  %global = add i32 %base, %local
  %shared = call i32 addrspace(3)* @orvx.OrvISA.GetBufferPtr.p3i32(i32 0, i32 3)
  %mine = getelementptr i32, i32 addrspace(3)* %shared, i32 %local
  %value = mul i32 %global, 3
  store i32 %value, i32 addrspace(3)* %mine
  call void @orvx.OrvISA.memoryfence(i1 true, i1 false, i1 false, i1 false, i1 false, i1 true)
  call void @orvx.OrvISA.threadgroupbarrier()
  %mirror = sub i32 7, %local
  %theirs = getelementptr i32, i32 addrspace(3)* %shared, i32 %mirror
  %read = load i32, i32 addrspace(3)* %theirs
  %out = call i32 addrspace(131072)* @orvx.OrvISA.GetBufferPtr.p131072i32(i32 0, i32 1)
  %slot = getelementptr i32, i32 addrspace(131072)* %out, i32 %global
  store i32 %read, i32 addrspace(131072)* %slot
  %count = add i32 %local, 1
  %old = call i32 @orvx.OrvISA.dwordatomicraw.p131072i32(i32 addrspace(131072)* %out, i32 256, i32 %count, i32 0)
  ret void
}
)";

// With 4 groups of 8, invocation 2 of group 1 has global index 10 and shares 30. It then reads
// slot 5, where global index 13 left 39, and writes that to word 10. An invocation that ran past
// the barrier early would read a slot its mirror had not filled yet.
TEST(ComputeGroup, InvocationsShareMemoryAcrossTheBarrier) {
  gpu::Kernel kernel;
  const gpu::RunStatus compiled = kernelOfText(kReverseThroughShared, gpu::KernelStage::Compute, kernel);
  ASSERT_TRUE(compiled.ok) << compiled.problem;
  // The size comes from the module's ThreadGroupSize_X constant. The kernel's factor of 8 and its
  // mirror 7 - local hold only for this size.
  EXPECT_EQ(kernel.localSize[0], 8u);
  ArrayAccess access;
  std::vector<uint32_t> &out = access.buffers[kStorageEntry];
  // 4 groups x 8 invocations fill words 0 to 31. The counter sits at byte offset 256, which is
  // word 64, so 65 words are the least that hold it, and it must start at 0.
  out.assign(65, 0);
  const uint32_t groups = 4;
  // The groups run one after another on the same access, so the counter adds up over all of them
  // while each group writes its own 8 words.
  for (uint32_t g = 0; g < groups; ++g) {
    gpu::ComputeGroup group;
    group.groupId[0] = g;
    group.groupCount[0] = groups;
    const gpu::RunStatus ran = gpu::runComputeGroup(kernel, group, access);
    ASSERT_TRUE(ran.ok) << ran.problem;
  }
  // Checked only after the last group, so a group that wrote into another's range would show here.
  for (uint32_t g = 0; g < groups; ++g)
    for (uint32_t i = 0; i < 8; ++i)
      EXPECT_EQ(out[g * 8 + i], (g * 8 + (7 - i)) * 3) << "group " << g << " invocation " << i;
  // Each group adds 1 + 2 + ... + 8 = 36, so four groups leave 144. A lost atomic update would
  // make it smaller.
  EXPECT_EQ(out[64], groups * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8));
}

// Every invocation of a group of 8 applies the operation of push constant
// 0 to word 0 with data push constant 1 plus its local index x push
// constant 2, and stores what the operation returned at 1 + its index.
constexpr const char kAtomicOperation[] = R"(
@ThreadGroupSize_X = constant i32 8
declare float @orvx.OrvISA.DCL.SystemValue.f32(i32)
declare float @orvx.OrvISA.RuntimeValue(i32)
declare i32 addrspace(131072)* @orvx.OrvISA.GetBufferPtr.p131072i32(i32, i32)
declare i32 @orvx.OrvISA.dwordatomicraw.p131072i32(i32 addrspace(131072)*, i32, i32, i32)
declare i32 @orvx.OrvISA.cmpxchgatomicraw.p131072i32(i32 addrspace(131072)*, i32, i32, i32)
define void @entry() {
  %localBits = call float @orvx.OrvISA.DCL.SystemValue.f32(i32 17)
  %local = bitcast float %localBits to i32
  %codeBits = call float @orvx.OrvISA.RuntimeValue(i32 0)
  %code = bitcast float %codeBits to i32
  %dataBits = call float @orvx.OrvISA.RuntimeValue(i32 1)
  %data0 = bitcast float %dataBits to i32
  %stepBits = call float @orvx.OrvISA.RuntimeValue(i32 2)
  %step = bitcast float %stepBits to i32
  %offset = mul i32 %local, %step
  %data = add i32 %data0, %offset
  %out = call i32 addrspace(131072)* @orvx.OrvISA.GetBufferPtr.p131072i32(i32 0, i32 1)
  %swap = icmp eq i32 %code, 100
  br i1 %swap, label %exchange, label %update
update:
  %old = call i32 @orvx.OrvISA.dwordatomicraw.p131072i32(i32 addrspace(131072)* %out, i32 0, i32 %data, i32 %code)
  br label %done
exchange:
  %was = call i32 @orvx.OrvISA.cmpxchgatomicraw.p131072i32(i32 addrspace(131072)* %out, i32 0, i32 %data, i32 %step)
  br label %done
done:
  %returned = phi i32 [ %old, %update ], [ %was, %exchange ]
  %index = add i32 %local, 1
  %slot = getelementptr i32, i32 addrspace(131072)* %out, i32 %index
  store i32 %returned, i32 addrspace(131072)* %slot
  ret void
}
)";

// One compiled kernel serves every case, because the operation code arrives as a push constant.
// The codes here differ from 100, the value that sends the kernel to its compare-exchange branch.
TEST(ComputeGroup, MemoryAtomicsFollowTheirOperationCodes) {
  gpu::Kernel kernel;
  const gpu::RunStatus compiled = kernelOfText(kAtomicOperation, gpu::KernelStage::Compute, kernel);
  ASSERT_TRUE(compiled.ok) << compiled.problem;
  using Rule = std::function<uint32_t(uint32_t old, uint32_t data)>;
  struct Case {
    const char *what;
    uint32_t code;
    // Invocation i applies data + i x step in wrapping 32-bit arithmetic. For atomicMax on uint
    // the operands run from 0xFFFFFFFB up to 0xFFFFFFFF at invocation 4, then wrap to 0, 1 and 2,
    // which leave the maximum alone.
    uint32_t initial, data, step;
    // Words are unsigned, so the int rules cast before comparing: uint32_t(-3) is below 2 as an
    // int but far above it as a uint, which tells code 11 from code 14.
    Rule rule; // the new value GL's rule gives
  };
  const Case cases[] = {
      {"atomicAdd", 0, 5, 10, 1, [](uint32_t o, uint32_t d) { return o + d; }},
      {"atomicExchange", 6, 5, 10, 1, [](uint32_t, uint32_t d) { return d; }},
      {"atomicAnd", 8, 0xFFFF, 0xF0F3, 0x100, [](uint32_t o, uint32_t d) { return o & d; }},
      {"atomicOr", 9, 1, 2, 4, [](uint32_t o, uint32_t d) { return o | d; }},
      {"atomicXor", 10, 0xAAAA, 3, 5, [](uint32_t o, uint32_t d) { return o ^ d; }},
      {"atomicMin on int", 11, 2, uint32_t(-3), 2,
       [](uint32_t o, uint32_t d) { return uint32_t(std::min(int32_t(o), int32_t(d))); }},
      {"atomicMax on int", 12, uint32_t(-8), uint32_t(-5), 1,
       [](uint32_t o, uint32_t d) { return uint32_t(std::max(int32_t(o), int32_t(d))); }},
      {"atomicMax on uint", 13, 9, uint32_t(-5), 1, [](uint32_t o, uint32_t d) { return std::max(o, d); }},
      {"atomicMin on uint", 14, 9, 3, 1, [](uint32_t o, uint32_t d) { return std::min(o, d); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ArrayAccess access;
    std::vector<uint32_t> &words = access.buffers[kStorageEntry];
    // Word 0 is the atomic's target and words 1 to 8 take what each invocation got back.
    words.assign(9, 0);
    words[0] = c.initial;
    // The order is fixed by the kernel's RuntimeValue indices: 0 is the code, 1 the data, 2 the
    // step.
    const uint32_t push[3] = {c.code, c.data, c.step};
    gpu::ComputeGroup group;
    group.pushConstants = push;
    group.pushConstantWords = 3;
    const gpu::RunStatus ran = gpu::runComputeGroup(kernel, group, access);
    ASSERT_TRUE(ran.ok) << ran.problem;
    // The reference replays the operations in invocation order, so the check also relies on the
    // runtime performing them in that order. For atomicAdd the returned values go 5, 15, 26 and so
    // on, and word 0 ends at 5 + 108 = 113.
    uint32_t value = c.initial;
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(words[1 + i], value) << "invocation " << i << " gets the value before its operation";
      value = c.rule(value, c.data + i * c.step);
    }
    EXPECT_EQ(words[0], value);
  }
}

// Code 100 selects the kernel's exchange branch, where the data is the comparand and the step is
// the value stored.
TEST(ComputeGroup, CompareExchangeStoresOnlyWhenTheValueMatches) {
  gpu::Kernel kernel;
  ASSERT_TRUE(kernelOfText(kAtomicOperation, gpu::KernelStage::Compute, kernel).ok);
  ArrayAccess access;
  std::vector<uint32_t> &words = access.buffers[kStorageEntry];
  words.assign(9, 0);
  words[0] = 12;
  // Invocation i compares with 10 + i and stores 1 (the step operand):
  // only invocation 2 matches.
  const uint32_t push[3] = {100, 10, 1};
  gpu::ComputeGroup group;
  group.pushConstants = push;
  group.pushConstantWords = 3;
  ASSERT_TRUE(gpu::runComputeGroup(kernel, group, access).ok);
  // Invocations 0 to 2 get 12 back, the last of them having matched. The rest compare 13 to 17
  // with the stored 1, fail, and get 1 back, so a later store cannot hide the first.
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(words[1 + i], i <= 2 ? 12u : 1u) << "invocation " << i;
  EXPECT_EQ(words[0], 1u);
}

// The failure has to come from the compile, before any group could run, and the whole problem text
// is compared, not just a part of it.
TEST(ComputeGroup, AKernelDeclaringWhatHasNoDefinitionFailsNamingIt) {
  struct Case {
    const char *declaration;
    const char *call;
    // Both intrinsic families are reported as unimplemented intrinsics, while a plain function
    // name is reported as unresolved.
    const char *problem;
  };
  const Case cases[] = {
      {"declare <4 x float> @orvx.OrvISA.gather4.v4f32(float, float, float, float, i32, i32, i32, i32, i32, i32)",
       "call <4 x float> @orvx.OrvISA.gather4.v4f32(float 0.0, float 0.0, float 0.0, float 0.0, i32 0, i32 0, "
       "i32 0, i32 0, i32 0, i32 0)",
       "unimplemented intrinsic orvx.OrvISA.gather4.v4f32"},
      {"declare void @OGL.NOS.sampleMaskOutput(i32)", "call void @OGL.NOS.sampleMaskOutput(i32 1)",
       "unimplemented intrinsic OGL.NOS.sampleMaskOutput"},
      {"declare i32 @helperNobodyDefines()", "call i32 @helperNobodyDefines()",
       "unresolved function helperNobodyDefines"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.problem);
    // The declaration stands at module level and the call inside entry, so the missing name is the
    // only thing that sets the module apart from an empty kernel.
    const std::string text = std::string(c.declaration) + "\ndefine void @entry() {\n  " + c.call + "\n  ret void\n}\n";
    gpu::Kernel kernel;
    const gpu::RunStatus status = kernelOfText(text, gpu::KernelStage::Compute, kernel);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.problem, c.problem);
    // A failed compile must also leave no code in the kernel, not only report a bad status.
    EXPECT_EQ(kernel.code, nullptr);
  }
}

} // namespace
} // namespace qa::test
