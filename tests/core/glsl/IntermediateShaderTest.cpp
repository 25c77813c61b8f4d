// The "IntermediateShader" record: its layout, cloning and copy-out, the
// records of stages compiled from GLSL, and the reader's refusal of every
// malformed or hostile record.
#include "core/shader_ir/IntermediateShader.h"

#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <gtest/gtest.h>

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

// Offsets of the record before the module part, for a shader without label.
constexpr size_t kInputCountOffset = 5;

// Asks for the size first, because it fixes the capacity given to the copy. The copy drops the
// cached record, so a second call on the same shader reflects whatever its module holds by then.
Bytes recordOf(IntermediateShader &shader) {
  Bytes bytes(shader.serializedSize());
  uint64_t copied = 0;
  shader.copySerialized(bytes.data(), bytes.size(), &copied);
  EXPECT_EQ(copied, bytes.size());
  return bytes;
}

// Reads a record; on failure checks that nothing was handed out.
IntermediateShader *readRecord(ShaderCompilerContext *compiler, const Bytes &bytes) {
  // The out-parameters start at a non-null shader and a count of 99, so a failing read passes only
  // if it overwrites them with null and zero itself. On success the caller gets the new object
  // with one reference to release.
  IntermediateShader sentinel(0);
  IntermediateShader *shader = &sentinel;
  uint64_t consumed = 99;
  const bool ok = readIntermediateShader(compiler, bytes.data(), bytes.size(), &shader, &consumed);
  if (!ok) {
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(consumed, 0u);
    return nullptr;
  }
  // Nothing in the record says how long the bitcode is, so the reader has to take all that is left
  // and report the full size as consumed.
  EXPECT_EQ(consumed, bytes.size()) << "the bitcode runs to the end of the record";
  return shader;
}

// The size of the record's bitcode, from the flat module read back.
size_t bitcodeSize(IntermediateShader &shader) { return shader.getHandle()->module->bitcode().size(); }

// Where the bitcode of a readable record starts.
size_t bitcodeStartOf(ShaderCompilerContext *compiler, const Bytes &record) {
  // The start is found from the back: the bitcode is the last part of the record, so the record
  // size less the bitcode size is where it begins. This avoids repeating the header layout here,
  // but works only for a record that reads.
  IntermediateShader *back = readRecord(compiler, record);
  EXPECT_NE(back, nullptr);
  if (!back)
    return 0;
  const size_t start = record.size() - bitcodeSize(*back);
  back->release();
  return start;
}

// Valid computes the square of the argument plus three. EntryWithPredecessor makes an entry block
// that branches to itself, which LLVM can write and parse but its verifier rejects.
enum class Body { Valid, EntryWithPredecessor };

// Defines one external function "main" from i32 to i32 in the given module; its types must come
// from that module's own context.
void addFunction(llvm::Module &module, Body body) {
  llvm::LLVMContext &c = module.getContext();
  auto *type = llvm::FunctionType::get(llvm::Type::getInt32Ty(c), {llvm::Type::getInt32Ty(c)}, false);
  auto *function = llvm::Function::Create(type, llvm::Function::ExternalLinkage, "main", module);
  auto *entry = llvm::BasicBlock::Create(c, "entry", function);
  llvm::IRBuilder<> builder(entry);
  if (body == Body::EntryWithPredecessor) {
    // Parses, but an entry block may have no predecessor.
    builder.CreateBr(entry);
    // The branch already terminates the block, and a block may have only one terminator, so
    // nothing may be added after it.
    return;
  }
  llvm::Value *sum = builder.CreateAdd(function->getArg(0), builder.getInt32(3));
  builder.CreateRet(builder.CreateMul(sum, sum));
}

// A stage module built by hand, with every field the record carries set:
// a function with a little arithmetic, declarations and masks.
IntermediateShader *makeShader(llvm::LLVMContext &context, uint8_t stage, bool withInputs, Body body = Body::Valid,
                               bool withOutputs = true) {
  // The handle comes back through the last argument and passes to the IntermediateShader at the
  // end, whose release the caller owes.
  ShaderIrHandle *handle = nullptr;
  EXPECT_EQ(createShaderIrModule(kOwningShaderIrHandle, nullptr, stage, &context, &handle), 1);
  ShaderIrModule &module = *handle->module;
  addFunction(*module.llvmModule(), body);
  // Entries 0 and 2 are declared and entry 1 is left as a gap. The record counts up to the last
  // used entry, so this gives an input count of 3, not 2.
  if (withInputs) {
    module.declareInput(0, 7, 1, 0, true);
    module.declareInput(2, 9, 3, 0, true);
  }
  // Both outputs are dense, so their count is 2. Marking them linked comes with positions 4 and 5,
  // which the record carries after its link flag, one byte for each output.
  if (withOutputs) {
    module.declareOutput(0, 7, 0, 0, true);
    module.declareOutput(1, 20, 0, 0b0011, true);
    module.markOutputsLinked();
    module.setOutputLinkPosition(0, 4);
    module.setOutputLinkPosition(1, 5);
  }
  // Each value below is distinct so that a swapped or dropped field shows up. Slot 3 becomes mask
  // byte 0x08, and wide slot 40 lies above bit 31, so it would be lost if the mask were cut to 32
  // bits.
  module.markSlotUsed(3);
  module.markWideSlotUsed(40);
  module.markSamplerUsed(2, true);
  module.markThirdUsed(1);
  module.setHullValues(0x11223344, 7);
  module.notePatchConstantEntry(9);
  module.optionByte = 0x18;
  module.setStageFlagWord(0xa1b2c3d4);
  return new IntermediateShader(stage, handle, 0);
}

// Supplies the LLVM context and the compiler context that the tests share. Modules made here live
// in that LLVM context, so each test must release its shaders before the fixture is destroyed.
class IntermediateShaderTest : public ::testing::Test {
protected:
  IntermediateShader *makeShader(uint8_t stage, bool withInputs, Body body = Body::Valid, bool withOutputs = true) {
    // The qualified name is needed: this member hides the free function of the same name, and an
    // unqualified call would not find it.
    return qa::makeShader(context, stage, withInputs, body, withOutputs);
  }
  // A non-null result belongs to the test, which must release it.
  IntermediateShader *read(const Bytes &bytes) { return readRecord(&compiler.compiler, bytes); }

  llvm::LLVMContext context;
  OwnedShaderCompilerContext compiler;
};

// Checks the raw bytes at computed offsets first and the object read back second, so a writer and
// reader that agree on a wrong layout would still be caught.
TEST_F(IntermediateShaderTest, ARecordReadsBackWithEveryFieldAndAFlatModule) {
  IntermediateShader *source = makeShader(1, true);
  const Bytes bytes = recordOf(*source);
  ASSERT_GT(bytes.size(), 30u);
  EXPECT_EQ(bytes[0], 1u);
  EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.begin() + 5), Bytes(4, 0)) << "no label: length 0, no bytes";
  EXPECT_EQ(bytes[kInputCountOffset], 3u) << "inputs at entries 0 and 2";
  // A table entry takes five bytes. Three inputs therefore occupy bytes 6 to 20, and the output
  // count lies at 5 + 1 + 15 = 21.
  const size_t outputCount = kInputCountOffset + 1 + 3 * 5;
  EXPECT_EQ(bytes[outputCount], 2u);
  // Two outputs of five bytes follow the count at 21, which puts the link flag at 32, the two
  // positions at 33 and 34, and the slot mask at 35.
  const size_t linkFlag = outputCount + 1 + 2 * 5;
  EXPECT_NE(bytes[linkFlag], 0u);
  EXPECT_EQ(bytes[linkFlag + 1], 4u);
  EXPECT_EQ(bytes[linkFlag + 2], 5u);
  // Slot 3 is bit 3 of a little-endian 32-bit mask, hence 0x08 in the first byte and zeros after
  // it.
  const uint8_t slotMask[4] = {0x08, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&bytes[linkFlag + 3], slotMask, 4), 0);

  IntermediateShader *back = read(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getLabel(), nullptr);
  EXPECT_EQ(back->getStage(), 1u);
  EXPECT_EQ(back->getOriginFlag(), 1u);
  EXPECT_EQ(back->referenceCount(), 1);
  const ShaderIrModule &was = *source->getHandle()->module;
  const ShaderIrModule &now = *back->getHandle()->module;
  EXPECT_EQ(now.llvmModule(), nullptr) << "a read leaves bitcode only";
  EXPECT_FALSE(now.bitcode().empty());
  // The whole tables are compared, not just the declared entries, so the gap at entry 1 and the
  // entries past the written count must also come back in their initial state.
  EXPECT_EQ(std::memcmp(now.mInReg, was.mInReg, sizeof(was.mInReg)), 0);
  EXPECT_EQ(std::memcmp(now.mOutReg, was.mOutReg, sizeof(was.mOutReg)), 0);
  EXPECT_EQ(now.mOutRegAbsolutePos[1], 5u);
  EXPECT_EQ(now.wideSlotMask, uint64_t(1) << 40);
  EXPECT_EQ(now.samplerCompanionMask, 4u);
  // The masks hold one bit per index: sampler 2 gives 4 in the companion mask, and index 1 gives 2
  // in this one.
  EXPECT_EQ(now.thirdMask, 2u);
  EXPECT_EQ(now.thirdMaskByte, 1u);
  EXPECT_EQ(now.hullFirst, 0x11223344u);
  EXPECT_EQ(now.highestPatchConstant, 9u);
  EXPECT_EQ(now.optionByte, 0x18u);
  EXPECT_EQ(now.stageFlagWord(), 0xa1b2c3d4u);
  back->release();
  source->release();
}

// With a count of zero no entry bytes are written, so the output count moves up to byte 6. The
// reader then has to fill the whole input table with unused entries by itself.
TEST_F(IntermediateShaderTest, AModuleWithoutInputsWritesCountZeroAndReadsAllEntriesUnused) {
  IntermediateShader *source = makeShader(0, false);
  const Bytes bytes = recordOf(*source);
  EXPECT_EQ(bytes[kInputCountOffset], 0u);
  EXPECT_EQ(bytes[kInputCountOffset + 1], 2u) << "the output count follows at once";
  IntermediateShader *back = read(bytes);
  ASSERT_NE(back, nullptr);
  for (const LocationEntry &entry : back->getHandle()->module->mInReg) {
    EXPECT_EQ(uint8_t(entry.location), 255u);
    EXPECT_EQ(entry.declaredLocation, 255u);
    // Combining the fields with OR checks in one go that all three are zero.
    EXPECT_EQ(entry.usage | entry.attribute1 | entry.attribute2, 0u);
  }
  back->release();
  source->release();
}

// Labels reach the driver only through records: the text comes back with
// its terminator, and a length beyond the record is refused before any
// allocation of that size.
TEST_F(IntermediateShaderTest, ALabelInARecordIsReadAndALengthBeyondTheRecordIsRefused) {
  // Starts from a record without a label and splices one in by hand, since makeShader gives its
  // shaders none.
  IntermediateShader *source = makeShader(4, true);
  const Bytes plain = recordOf(*source);
  source->release();
  const std::string label = "vertex main";
  // The second length exceeds the record. The third equals the old record's size: after the length
  // field come 11 label bytes and size - 5 others, so that label would fit but leave six bytes,
  // fewer than the two counts, the link flag and the slot mask need.
  const struct {
    uint32_t length;
    bool accepted;
  } cases[] = {{uint32_t(label.size()), true}, {0xfffffff0u, false}, {uint32_t(plain.size()), false}};
  for (const auto &c : cases) {
    // Rebuilds the record as stage byte, little-endian length, label text, and then the old record
    // from byte 5, just past its zero length.
    Bytes bytes(plain.begin(), plain.begin() + 1);
    for (unsigned i = 0; i < 4; ++i)
      bytes.push_back(uint8_t(c.length >> (8 * i)));
    bytes.insert(bytes.end(), label.begin(), label.end());
    bytes.insert(bytes.end(), plain.begin() + 5, plain.end());
    IntermediateShader *back = read(bytes);
    ASSERT_EQ(back != nullptr, c.accepted) << c.length;
    if (!back)
      continue;
    // The string is built from a bare pointer, so it relies on a terminator. The record stores
    // only the 11 characters, which means the reader has to add it.
    EXPECT_EQ(std::string(back->getLabel()), label);
    Bytes again = recordOf(*back);
    EXPECT_EQ(again, bytes) << "the label is written back";
    back->release();
  }
}

// The clone replaces the shader in the slot, so the caller's pointer must be read again after the
// call.
TEST_F(IntermediateShaderTest, CloningYieldsAByteIdenticalRecord) {
  IntermediateShader *slot = makeShader(4, true);
  slot->addRef(); // the clone destroys the source whatever its count
  // Taken before the clone, because the source no longer exists afterwards.
  const Bytes before = recordOf(*slot);
  ASSERT_TRUE(cloneIntermediateShader(&compiler.compiler, &slot));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(recordOf(*slot), before);
  // One release is enough although a reference was added above: that one went with the source, and
  // the clone starts with its own.
  slot->release();
}

TEST_F(IntermediateShaderTest, CopyOutWithASmallerCapacityCopiesThatManyAndDropsTheRecord) {
  IntermediateShader *shader = makeShader(0, true);
  const Bytes whole = recordOf(*shader);
  EXPECT_EQ(shader->cachedRecord(), nullptr);
  // The buffer is larger than the capacity passed in and filled with 0xee, so a copy that ran past
  // ten bytes would land in owned memory and show at index 10.
  Bytes part(whole.size(), 0xee);
  uint64_t copied = 0;
  shader->copySerialized(part.data(), 10, &copied);
  EXPECT_EQ(copied, 10u);
  EXPECT_TRUE(std::equal(part.begin(), part.begin() + 10, whole.begin()));
  EXPECT_EQ(part[10], 0xee) << "nothing past the capacity";
  // A partial copy drops the cached record just as a full one does; a caller cannot fetch the rest
  // with a second call that continues from byte 10.
  EXPECT_EQ(shader->cachedRecord(), nullptr);
  shader->release();
}

// Whether a module is still live IR or already flat must not affect its record, so the shader is
// written once in each state and the bytes are compared.
TEST_F(IntermediateShaderTest, ALiveModuleAndItsFlattenedCopyGiveIdenticalRecords) {
  IntermediateShader *shader = makeShader(3, true);
  const Bytes live = recordOf(*shader);
  ASSERT_NE(shader->getHandle()->module->llvmModule(), nullptr) << "serialising keeps the module live";
  ASSERT_TRUE(shader->getHandle()->module->flattenToBitcode());
  EXPECT_EQ(recordOf(*shader), live);
  shader->release();
}

// A shader built on the stack without a handle has nothing to write. The copied count starts at 5
// to show that the failing copy sets it to zero and does not just leave it alone.
TEST_F(IntermediateShaderTest, AHandleWithoutItsModuleFailsAndReportsSizeZero) {
  IntermediateShader shader(0);
  EXPECT_FALSE(shader.serialize());
  EXPECT_EQ(shader.serializedSize(), 0u);
  uint64_t copied = 5;
  uint8_t byte = 0;
  shader.copySerialized(&byte, 1, &copied);
  EXPECT_EQ(copied, 0u);
}

// The cuts run from the empty record to the full header with no bitcode at all, which is why the
// loop includes bitcodeStart itself. Cuts inside the bitcode are covered by the compiled records
// further down.
TEST_F(IntermediateShaderTest, EveryTruncationBeforeTheBitcodeFails) {
  IntermediateShader *source = makeShader(2, true);
  const Bytes bytes = recordOf(*source);
  source->release();
  const size_t bitcodeStart = bitcodeStartOf(&compiler.compiler, bytes);
  for (size_t length = 0; length <= bitcodeStart; ++length)
    EXPECT_EQ(read(Bytes(bytes.begin(), bytes.begin() + length)), nullptr) << "length " << length;
}

TEST_F(IntermediateShaderTest, TrailingBytesThatAreNotVerifiedBitcodeFail) {
  IntermediateShader *valid = makeShader(0, true);
  const Bytes good = recordOf(*valid);
  valid->release();
  const size_t bitcodeStart = bitcodeStartOf(&compiler.compiler, good);

  // Keeps the header intact, so that only the trailing bytes can be the cause of the refusal.
  Bytes notBitcode(good.begin(), good.begin() + bitcodeStart);
  for (char c : std::string("plainly not bitcode"))
    notBitcode.push_back(uint8_t(c));
  EXPECT_EQ(read(notBitcode), nullptr);

  IntermediateShader *broken = makeShader(0, true, Body::EntryWithPredecessor);
  EXPECT_EQ(read(recordOf(*broken)), nullptr) << "bitcode that parses but does not verify";
  broken->release();

  // The module as the writer gives it without its hash.
  IntermediateShader *reread = read(good);
  ASSERT_NE(reread, nullptr);
  Bytes unhashed(good.begin(), good.begin() + bitcodeStart);
  {
    // This reference belongs to the module inside reread, so reread may be released only after the
    // parse and the rewrite are done.
    const ByteBuffer &flat = reread->getHandle()->module->bitcode();
    llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char *>(flat.data()), flat.size()), "m");
    llvm::Expected<std::unique_ptr<llvm::Module>> parsed = llvm::parseBitcodeFile(buffer, context);
    // An llvm::Expected has to be tested before it is dereferenced.
    ASSERT_TRUE(bool(parsed));
    llvm::SmallVector<char, 0> plain;
    llvm::raw_svector_ostream out(plain);
    // LLVM's plain writer adds a module hash only when asked to. The result is the same module
    // with valid bitcode and no hash, so the missing hash is the one thing left to refuse.
    llvm::WriteBitcodeToFile(**parsed, out);
    unhashed.insert(unhashed.end(), plain.begin(), plain.end());
  }
  reread->release();
  EXPECT_EQ(read(unhashed), nullptr) << "verified bitcode without the module hash";
}

// Bitcode the back end put in place of a module's own carries no hash; its
// record is written with one, so that it reads back as the same module.
TEST_F(IntermediateShaderTest, AModuleReplacedWithoutTheHashIsWrittenWithIt) {
  IntermediateShader *source = makeShader(4, true);
  llvm::SmallVector<char, 0> plain;
  llvm::raw_svector_ostream out(plain);
  llvm::WriteBitcodeToFile(*source->getHandle()->module->llvmModule(), out);
  // Must be taken while the module still has its own bitcode, because it is the reference for the
  // record written after the replacement.
  const Bytes hashedRecord = recordOf(*source);
  ASSERT_TRUE(source->getHandle()->module->replaceBitcode(plain.data(), plain.size()));
  EXPECT_EQ(recordOf(*source), hashedRecord);
  source->release();
}

// Hostile values in the fields the reader indexes with.
TEST_F(IntermediateShaderTest, CountsAndLocationsOutsideTheTablesAreRefused) {
  IntermediateShader *source = makeShader(0, true);
  const Bytes good = recordOf(*source);
  source->release();
  // The same layout as above: three inputs of five bytes after the count at 5 put the output count
  // at 21.
  const size_t outputCount = kInputCountOffset + 1 + 3 * 5;
  // Each case changes a single byte of a good record. The tables have 34 entries, so 33 is the
  // last usable location and 34 the first refused. 254 is accepted because it reads as unused,
  // like 255, while 127 still counts as a location and is out of range.
  struct Case {
    const char *what;
    size_t offset;
    uint8_t value;
    bool accepted;
  } cases[] = {
      {"stage 6", 0, 6, false},
      {"input count 35", kInputCountOffset, 35, false},
      {"input count 255", kInputCountOffset, 255, false},
      {"output count 35", outputCount, 35, false},
      {"output count 255", outputCount, 255, false},
      {"input location 34", kInputCountOffset + 1, 34, false},
      {"output location 127", outputCount + 1, 127, false},
      {"input location 33", kInputCountOffset + 1, 33, true},
      {"input location 254 (unused)", kInputCountOffset + 1, 254, true},
  };
  for (const Case &c : cases) {
    // A fresh copy for each case keeps one patch from leaking into the next.
    Bytes bytes = good;
    bytes[c.offset] = c.value;
    IntermediateShader *back = read(bytes);
    EXPECT_EQ(back != nullptr, c.accepted) << c.what;
    if (back)
      back->release();
  }
}

// Counts above the 34 entries, each followed by as many well-formed unused
// entries (and link positions), so that only the count itself is wrong.
TEST_F(IntermediateShaderTest, ACountAboveTheTableIsRefusedEvenWithEntriesForIt) {
  // The barest record serves as the base: without inputs, outputs or link positions, bytes 5, 6
  // and 7 are the input count, the output count and the link flag, all zero.
  IntermediateShader *source = makeShader(0, false, Body::Valid, false);
  const Bytes plain = recordOf(*source);
  source->release();
  ASSERT_EQ(plain[kInputCountOffset] | plain[kInputCountOffset + 1] | plain[kInputCountOffset + 2], 0)
      << "no inputs, no outputs, no link positions";
  // The five bytes of an unused entry, with 255 for both locations and zeros for usage and
  // attributes, as the reader leaves entries it has no bytes for.
  const uint8_t unused[5] = {255, 255, 0, 0, 0};
  const struct {
    const char *what;
    size_t countOffset;
    uint8_t count;
    bool linkPositions;
  } cases[] = {
      {"34 inputs", kInputCountOffset, 34, false},   {"35 inputs", kInputCountOffset, 35, false},
      {"255 inputs", kInputCountOffset, 255, false}, {"34 outputs", kInputCountOffset + 1, 34, true},
      {"35 outputs", kInputCountOffset + 1, 35, true}, {"255 outputs", kInputCountOffset + 1, 255, true},
  };
  // Inserts the new count and its entries in place of the zero count. For 34 outputs this writes
  // the count at byte 6, 170 entry bytes, a link flag of 1 and 34 positions, and then resumes the
  // old record at byte 8.
  for (const auto &c : cases) {
    Bytes bytes(plain.begin(), plain.begin() + c.countOffset);
    bytes.push_back(c.count);
    for (uint32_t i = 0; i < c.count; ++i)
      bytes.insert(bytes.end(), unused, unused + 5);
    size_t rest = c.countOffset + 1;
    if (c.linkPositions) {
      bytes.push_back(1);
      bytes.insert(bytes.end(), c.count, uint8_t(0));
      // The flag written here replaces the old zero flag, so that byte must be skipped when the
      // rest is appended.
      ++rest;
    }
    bytes.insert(bytes.end(), plain.begin() + rest, plain.end());
    IntermediateShader *back = read(bytes);
    // 34 fills the table exactly and must read. 35 and 255 come with enough bytes as well, so only
    // a check of the count can refuse them.
    EXPECT_EQ(back != nullptr, c.count <= 34) << c.what;
    if (back)
      back->release();
  }
}

// A read either fails and hands out nothing, or yields an object whose
// tables the draw path can index and whose record can be written again.
void expectWellFormed(IntermediateShader &shader) {
  // Stages are numbered 0 to 5; the cases above refuse 6.
  EXPECT_LT(shader.getStage(), 6u);
  const ShaderIrModule &module = *shader.getHandle()->module;
  EXPECT_EQ(module.llvmModule(), nullptr);
  for (uint32_t i = 0; i < kShaderIrLocationCount; ++i) {
    for (const LocationEntry &entry : {module.mInReg[i], module.mOutReg[i]})
      EXPECT_TRUE(!entry.inUse() || entry.location < 34);
  }
  // Building the summaries walks the tables that were just read, which exercises the indexing
  // itself and not only the range check above.
  ShaderDeclInfo inputs, outputs;
  buildShaderDeclInfo(module, shader.getStage(), inputs, outputs);
  EXPECT_TRUE(inputs.roundTrip());
  EXPECT_TRUE(outputs.roundTrip());
  EXPECT_GT(shader.serializedSize(), 0u);
}

// The records of stages compiled from GLSL by the front end and linked by
// the program link entry, whose code generator built their modules.
class CompiledStageRecords : public LinkFixture {
protected:
  // Keeps the record and both summaries as taken right after the link, since the shaders
  // themselves are released there. The tests compare what they read back with these.
  struct Stage {
    uint8_t stage;
    Bytes record;
    ShaderDeclInfo inputs, outputs;
  };
  struct Source {
    uint8_t stage;
    const char *text;
  };

  /// Every stage of every program of the corpus, each program linked once
  /// for the fixture.
  const std::vector<Stage> &stages() {
    // Links on first use and keeps the result. GoogleTest makes a new fixture object for each
    // test, so each test that calls this links the programs once again.
    if (corpus.empty())
      for (const std::vector<Source> &program : kPrograms)
        linkInto(program);
    return corpus;
  }

  IntermediateShader *read(const Bytes &bytes) { return readRecord(&compilers.context->compiler, bytes); }

private:
  // Compiles and links one program and appends its stages to the corpus. It returns void because
  // the fatal assertion inside needs that; such a failure leaves only this function.
  void linkInto(const std::vector<Source> &sources) {
    std::vector<CompileResult *> compiles;
    for (const Source &source : sources) {
      KeptShader *shader = compileKept(source.stage, source.text);
      ASSERT_NE(shader, nullptr);
      compiles.push_back(shader->result);
    }
    IntermediateShader *outputs[kProgramStageCount] = {};
    uint32_t count = 0;
    ProgramMetadataImpl *program = nullptr;
    const uint8_t linked = linkProgramGlsl(compiles.data(), uint32_t(compiles.size()), &compilers.context->compiler,
                                           LinkBindings(), GeometryProgramParameters(), 0, outputs, &count, &program);
    EXPECT_EQ(linked, 1u) << (program ? program->infoLog.getText() : "no program") << "\n"
                          << (program ? program->internalLog.getText() : "");
    EXPECT_EQ(count, sources.size());
    for (uint32_t i = 0; i < count; ++i) {
      // The record and the summaries must both be taken before the release below, which gives up
      // the reference to the module they are made from.
      Stage stage{outputs[i]->getStage(), recordOf(*outputs[i]), {}, {}};
      buildShaderDeclInfo(*outputs[i]->getHandle()->module, stage.stage, stage.inputs, stage.outputs);
      corpus.push_back(stage);
      outputs[i]->release();
    }
    // The caller owns the program metadata; it is deleted last because the messages above read its
    // logs.
    delete program;
  }

  // Stage codes are 0 vertex, 1 tessellation control, 2 tessellation evaluation, 3 geometry, 4
  // fragment and 5 compute. The four programs together use all six, and the stages of a program
  // are listed in pipeline order.
  static inline const std::vector<std::vector<Source>> kPrograms = {
      {{0, "#version 440\nin vec4 p;\nin vec2 t;\nout vec4 v;\nout vec2 w;\n"
           "void main() { v = p * 2.0; w = t; gl_Position = p; gl_PointSize = 2.0; }\n"},
       {4, "#version 440\nin vec4 v;\nin vec2 w;\nlayout(location = 0) out vec4 c;\n"
           "layout(location = 1) out vec4 d;\n"
           "void main() { c = v + vec4(w, 0.0, 1.0); d = gl_FragCoord; gl_FragDepth = 0.5; }\n"}},
      {{0, "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
       {3, "#version 440\nlayout(points) in;\nlayout(line_strip, max_vertices = 2) out;\nout vec3 g;\n"
           "void main() { g = vec3(1.0); gl_Position = gl_in[0].gl_Position; EmitVertex();\n"
           "  g = vec3(2.0); gl_Position = gl_in[0].gl_Position + vec4(1.0); EmitVertex(); EndPrimitive(); }\n"},
       {4, "#version 440\nin vec3 g;\nout vec4 c;\nvoid main() { c = vec4(g, gl_SamplePosition.x); }\n"}},
      {{0, "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
       {1, "#version 440\nlayout(vertices = 3) out;\nvoid main() {}\n"},
       {2, "#version 440\nlayout(triangles, equal_spacing, ccw) in;\n"
           "void main() { gl_Position = gl_in[0].gl_Position * gl_TessCoord.x; }\n"},
       {4, "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}},
      {{5, "#version 440\nlayout(local_size_x = 8) in;\n"
           "void main() { float x = 1.0; for (int i = 0; i < 3; i = i + 1) x = x * 2.0; }\n"}},
  };

  std::vector<Stage> corpus;
};

// Compares raw bytes, padding included, so it depends on both summaries being filled the same way
// throughout and not just field by field.
bool sameDeclInfo(const ShaderDeclInfo &a, const ShaderDeclInfo &b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Takes the summary by value, so write() works on a copy and the const summaries of the corpus can
// be passed.
Bytes declRecordOf(ShaderDeclInfo info) {
  BinaryWriteStream stream(true);
  info.write(stream);
  EXPECT_TRUE(stream.ok());
  return Bytes(stream.getData(), stream.getData() + stream.getSize());
}

// Checks two round trips for each stage: the whole record through the reader, and each declaration
// summary through its own stream format.
TEST_F(CompiledStageRecords, RecordsOfCompiledStagesSurviveWriteAndReadUnchanged) {
  bool sawInputs = false, sawOutputs = false;
  for (const Stage &stage : stages()) {
    SCOPED_TRACE(int(stage.stage));
    EXPECT_EQ(stage.record[0], stage.stage);
    sawInputs = sawInputs || stage.record[kInputCountOffset] != 0;
    // The output count comes after the input entries, so its place depends on the input count.
    // With two inputs it is at 5 + 1 + 10 = 16.
    sawOutputs = sawOutputs || stage.record[kInputCountOffset + 1 + 5 * stage.record[kInputCountOffset]] != 0;
    IntermediateShader *back = read(stage.record);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(recordOf(*back), stage.record) << "the bitcode too, byte for byte";
    ShaderDeclInfo inputs, outputs;
    buildShaderDeclInfo(*back->getHandle()->module, back->getStage(), inputs, outputs);
    EXPECT_TRUE(sameDeclInfo(inputs, stage.inputs)) << "the inputs summary of the read module";
    EXPECT_TRUE(sameDeclInfo(outputs, stage.outputs)) << "the outputs summary of the read module";
    back->release();

    for (const ShaderDeclInfo *side : {&stage.inputs, &stage.outputs}) {
      const Bytes written = declRecordOf(*side);
      ShaderDeclInfo again;
      // The summary is put into its empty state first, so that what is compared afterwards comes
      // from the stream and not from uninitialised memory.
      again.reset();
      BinaryReadStream in(written.data(), written.size());
      again.read(in);
      ASSERT_TRUE(in.ok());
      // Nothing may be left over: a reader that stopped early could otherwise still report
      // success.
      EXPECT_EQ(in.getRemaining(), 0u);
      EXPECT_EQ(declRecordOf(again), written);
    }
  }
  EXPECT_TRUE(sawInputs && sawOutputs) << "the corpus declares inputs and outputs";
}

// Every prefix, within the bitcode too: the bitcode has no length field, so
// a cut inside it must fail through the bitstream walk or the parse. The
// first program's two stages keep the test short.
TEST_F(CompiledStageRecords, EveryProperPrefixOfACompiledRecordFails) {
  for (size_t i = 0; i < 2; ++i) {
    const Stage &stage = stages().at(i);
    SCOPED_TRACE(int(stage.stage));
    // Runs from the empty prefix to one byte short of the record. The full length is left out
    // because it is the one that reads.
    for (size_t length = 0; length < stage.record.size(); ++length)
      ASSERT_EQ(read(Bytes(stage.record.begin(), stage.record.begin() + length)), nullptr) << "length " << length;
  }
}

// Bit flips anywhere in the record, the bitcode included: the LLVM reader
// crashes on damaged IR, and only the module hash keeps such bytes from it
// (BitcodeScreenTest).
TEST_F(CompiledStageRecords, RandomCorruptionEitherFailsOrYieldsAWellFormedObject) {
  std::vector<Bytes> records;
  for (const Stage &stage : stages())
    records.push_back(stage.record);
  llvm::LLVMContext context;
  // Adds two hand-built records to the compiled ones: a vertex stage without inputs and a fragment
  // stage with them, so a zero input count is always in the mix.
  for (uint8_t stage : {0, 4}) {
    IntermediateShader *shader = makeShader(context, stage, stage == 4);
    records.push_back(recordOf(*shader));
    shader->release();
  }
  std::mt19937 random(0x5eed90u); // fixed: the same cases on every run
  int accepted = 0, refused = 0;
  for (int round = 0; round < 600; ++round) {
    Bytes bytes = records[random() % records.size()];
    const size_t inputCount = kInputCountOffset;
    // Worked out on the undamaged copy, before the switch changes anything, because the position
    // depends on the input count.
    const size_t outputCount = inputCount + 1 + 5 * bytes[inputCount];
    switch (random() % 4) {
    case 0:
      // The remainder is always less than the size, so this is a real truncation and may leave
      // nothing at all.
      bytes.resize(random() % bytes.size());
      break;
    case 1:
      // Flips one to three bits. Two flips can hit the same bit and cancel out, in which case the
      // record is intact and is rightly accepted.
      for (int flips = 1 + random() % 3; flips > 0; --flips)
        bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
      break;
    case 2:
      bytes[random() % 2 ? inputCount : outputCount] = random() % 2 ? 35 : 255;
      break;
    case 3:
      // The byte after a count is the first entry's location, where 34 is out of range and 254
      // means unused. If the count is zero, it is whatever field comes next.
      bytes[(random() % 2 ? inputCount : outputCount) + 1] = random() % 2 ? 34 : 254;
      break;
    }
    if (IntermediateShader *back = read(bytes)) {
      expectWellFormed(*back);
      back->release();
      ++accepted;
    } else {
      ++refused;
    }
  }
  // Both outcomes must occur, or the loop would have tested only one half of its claim.
  EXPECT_GT(accepted, 0) << "some damage leaves a readable record";
  EXPECT_GT(refused, 0);
}

} // namespace
} // namespace qa
