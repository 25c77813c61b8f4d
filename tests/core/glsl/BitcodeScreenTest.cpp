// The structural check of untrusted bitcode: real module bitcode passes;
// each bitstream fault on which the LLVM reader would stop the process is
// refused, and a record carrying it fails its read instead; the module hash
// is recomputed and keeps every damaged module block from the reader.
#include "core/glsl/BitcodeScreen.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <gtest/gtest.h>

#include <llvm/ADT/SmallVector.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes a bitstream bit by bit, least significant bit first.
class BitWriter {
public:
  void emit(uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i, ++bit) {
      if (bit / 8 >= bytes.size())
        bytes.push_back(0);
      bytes[bit / 8] |= uint8_t(((value >> i) & 1) << (bit % 8));
    }
  }
  void vbr(uint64_t value, unsigned width) {
    const uint64_t high = uint64_t(1) << (width - 1);
    while (value >= high) {
      emit((value & (high - 1)) | high, width);
      value >>= width - 1;
    }
    emit(value, width);
  }
  void align32() {
    while (bit % 32)
      emit(0, 1);
  }
  size_t wordPosition() const { return bit / 32; }
  void patchWord(size_t word, uint32_t value) { std::memcpy(&bytes[word * 4], &value, 4); }

  Bytes bytes;
  uint64_t bit = 0;
};

// One application block (id 8, code width 4) around a body.
enum Fault {
  None,
  NoOperands,
  EncodingZero,
  EncodingSix,
  FixedTooWide,
  VbrTooWide,
  ArrayNotSecondToLast,
  ArrayOfArrays,
  ArrayOfLiterals,
  BlobNotLast,
  StartsWithArray,
  UndefinedAbbrev,
  LengthTooLong,
  CodeWidthZero,
  BlockInfoWithoutSetBid,
  WrongMagic,
};

void defineAbbrev(BitWriter &w, Fault fault) {
  struct Op {
    bool literal;
    uint64_t encodingOrValue, width;
  };
  std::vector<Op> ops = {{true, 5, 0}, {false, 1, 8}};
  switch (fault) {
  case NoOperands: ops.clear(); break;
  case EncodingZero: ops[1] = {false, 0, 0}; break;
  case EncodingSix: ops[1] = {false, 6, 0}; break;
  case FixedTooWide: ops[1] = {false, 1, 65}; break;
  case VbrTooWide: ops[1] = {false, 2, 33}; break;
  case ArrayNotSecondToLast: ops = {{true, 5, 0}, {false, 3, 0}, {false, 1, 8}, {false, 1, 8}}; break;
  case ArrayOfArrays: ops = {{true, 5, 0}, {false, 3, 0}, {false, 3, 0}}; break;
  case ArrayOfLiterals: ops = {{true, 5, 0}, {false, 3, 0}, {true, 7, 0}}; break;
  case BlobNotLast: ops = {{true, 5, 0}, {false, 5, 0}, {false, 1, 8}}; break;
  case StartsWithArray: ops = {{false, 3, 0}, {false, 1, 8}}; break;
  default: break;
  }
  w.emit(2, 4); // DEFINE_ABBREV
  w.vbr(ops.size(), 5);
  for (const Op &op : ops) {
    w.emit(op.literal, 1);
    if (op.literal) {
      w.vbr(op.encodingOrValue, 8);
      continue;
    }
    w.emit(op.encodingOrValue, 3);
    if (op.encodingOrValue == 1 || op.encodingOrValue == 2)
      w.vbr(op.width, 5);
  }
}

Bytes streamWith(Fault fault) {
  BitWriter w;
  w.emit(fault == WrongMagic ? 0xdec04343u : 0xdec04342u, 32);
  w.emit(1, 2); // ENTER_SUBBLOCK
  w.vbr(fault == BlockInfoWithoutSetBid ? 0 : 8, 8);
  w.vbr(fault == CodeWidthZero ? 0 : 4, 4);
  w.align32();
  const size_t lengthWord = w.wordPosition();
  w.emit(0, 32);
  defineAbbrev(w, fault);
  if (fault != BlockInfoWithoutSetBid) {
    w.emit(fault == UndefinedAbbrev ? 5 : 4, 4); // the record through the abbreviation
    w.emit(0x2a, 8);
  }
  w.emit(3, 4); // UNABBREV_RECORD: code 1, two operands
  w.vbr(1, 6);
  w.vbr(2, 6);
  w.vbr(100, 6);
  w.vbr(7, 6);
  w.emit(0, 4); // END_BLOCK
  w.align32();
  const size_t words = w.wordPosition() - lengthWord - 1;
  w.patchWord(lengthWord, uint32_t(fault == LengthTooLong ? words + 1 : words));
  if (fault == LengthTooLong)
    w.emit(0, 32); // room for the claimed word
  return w.bytes;
}

// A module with a global variable, a declared and a defined function: three
// names in the string table.
std::unique_ptr<llvm::Module> realModule(llvm::LLVMContext &context) {
  auto module = std::make_unique<llvm::Module>("m", context);
  llvm::Type *f32 = llvm::Type::getFloatTy(context);
  auto *type = llvm::FunctionType::get(f32, {f32}, false);
  auto *scale = new llvm::GlobalVariable(*module, f32, true, llvm::GlobalValue::InternalLinkage,
                                         llvm::ConstantFP::get(f32, 2.0), "scale");
  auto *helper = llvm::Function::Create(type, llvm::Function::ExternalLinkage, "helper", *module);
  auto *function = llvm::Function::Create(type, llvm::Function::ExternalLinkage, "main", *module);
  llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context, "entry", function));
  llvm::Value *product = builder.CreateFMul(function->getArg(0), builder.CreateLoad(f32, scale));
  builder.CreateRet(builder.CreateCall(helper, {product}));
  return module;
}

Bytes bitcodeOf(const llvm::Module &module, bool withHash) {
  llvm::SmallVector<char, 0> bitcode;
  llvm::raw_svector_ostream out(bitcode);
  llvm::WriteBitcodeToFile(module, out, false, nullptr, withHash);
  return Bytes(bitcode.begin(), bitcode.end());
}

Bytes realBitcode(llvm::LLVMContext &context) { return bitcodeOf(*realModule(context), false); }

std::string printed(const llvm::Module &module) {
  std::string text;
  llvm::raw_string_ostream out(text);
  module.print(out, nullptr);
  return out.str();
}

TEST(BitcodeScreen, RealModuleBitcodePasses) {
  llvm::LLVMContext context;
  const Bytes bitcode = realBitcode(context);
  EXPECT_TRUE(screenBitcode(bitcode.data(), bitcode.size()));
  EXPECT_FALSE(screenBitcode(bitcode.data(), bitcode.size() - 4)) << "a stream cut at a word boundary";
  EXPECT_FALSE(screenBitcode(bitcode.data(), bitcode.size() - 1));
}

// The digest is the writer's; the screen must recompute it exactly, or no
// record of the driver would read back.
TEST(BitcodeScreen, AModuleWithItsHashPassesAndOneWithoutFails) {
  llvm::LLVMContext context;
  const std::unique_ptr<llvm::Module> module = realModule(context);
  const Bytes hashed = bitcodeOf(*module, true);
  const Bytes plain = bitcodeOf(*module, false);
  EXPECT_TRUE(screenHashedModule(hashed.data(), hashed.size()));
  EXPECT_TRUE(screenBitcode(plain.data(), plain.size()));
  EXPECT_FALSE(screenHashedModule(plain.data(), plain.size())) << "no hash record";
  EXPECT_FALSE(screenHashedModule(hashed.data(), hashed.size() - 4));
}

// One bit flipped in each byte of hashed bitcode: the module block and the
// globals' names are covered by the digest, so a flip the screen lets
// through lies elsewhere (the producer string, the symbol table, padding)
// and the bytes still read as the very same module. The LLVM reader is not
// safe against damaged IR (ASan shows it), so every accepted flip is parsed.
TEST(BitcodeScreen, EveryFlipTheHashLetsThroughLeavesTheModuleAsItWas) {
  llvm::LLVMContext context;
  const std::unique_ptr<llvm::Module> module = realModule(context);
  const Bytes hashed = bitcodeOf(*module, true);
  const std::string original = printed(*module);
  size_t refused = 0;
  for (size_t i = 0; i < hashed.size(); ++i) {
    Bytes bytes = hashed;
    bytes[i] ^= uint8_t(1u << (i % 8));
    if (!screenHashedModule(bytes.data(), bytes.size())) {
      ++refused;
      continue;
    }
    llvm::LLVMContext readContext;
    llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char *>(bytes.data()), bytes.size()), "m");
    llvm::Expected<std::unique_ptr<llvm::Module>> parsed = llvm::parseBitcodeFile(buffer, readContext);
    if (!parsed) {
      llvm::consumeError(parsed.takeError());
      continue;
    }
    EXPECT_EQ(printed(**parsed), original) << "byte " << i;
  }
  EXPECT_GT(refused, hashed.size() * 3 / 4) << "the module block is most of the bitcode";
}

// The screen itself reads hostile bytes: damaged real bitcode must end the
// walk, accepted or not, without reading outside the bytes (ASan).
TEST(BitcodeScreen, DamagedRealBitcodeEndsTheWalk) {
  llvm::LLVMContext context;
  const Bytes bitcode = realBitcode(context);
  std::mt19937 random(0xb17c0deu); // fixed: the same cases on every run
  int refused = 0;
  for (int round = 0; round < 2000; ++round) {
    Bytes bytes = bitcode;
    for (int flips = 1 + random() % 4; flips > 0; --flips)
      bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
    if (random() % 4 == 0)
      bytes.resize(random() % bytes.size() & ~size_t(3));
    refused += !screenBitcode(bytes.data(), bytes.size());
  }
  EXPECT_GT(refused, 0);
}

TEST(BitcodeScreen, BitstreamFaultsAreRefused) {
  EXPECT_TRUE(screenBitcode(streamWith(None).data(), streamWith(None).size())) << "the fixture itself";
  const struct {
    Fault fault;
    const char *what;
  } cases[] = {
      {NoOperands, "an abbreviation without operands"},
      {EncodingZero, "encoding 0"},
      {EncodingSix, "encoding 6"},
      {FixedTooWide, "a fixed field of 65 bits"},
      {VbrTooWide, "a VBR chunk of 33 bits"},
      {ArrayNotSecondToLast, "an array with two operands after it"},
      {ArrayOfArrays, "an array of arrays"},
      {ArrayOfLiterals, "an array of literals"},
      {BlobNotLast, "a blob before another operand"},
      {StartsWithArray, "an array in the record-code place"},
      {UndefinedAbbrev, "a record through an undefined abbreviation"},
      {LengthTooLong, "a block longer than its contents"},
      {CodeWidthZero, "a block of code width 0"},
      {BlockInfoWithoutSetBid, "a block-info abbreviation before any block id"},
      {WrongMagic, "a wrong magic number"},
  };
  for (const auto &c : cases) {
    const Bytes bytes = streamWith(c.fault);
    EXPECT_FALSE(screenBitcode(bytes.data(), bytes.size())) << c.what;
  }
}

// The same faults at the end of a real record: the read fails and the
// process goes on.
TEST(BitcodeScreen, ARecordWithAFaultyBitstreamFailsItsRead) {
  llvm::LLVMContext context;
  ShaderIrHandle *handle = nullptr;
  ASSERT_EQ(createShaderIrModule(kOwningShaderIrHandle, nullptr, 0, &context, &handle), 1);
  IntermediateShader shader(0, handle, 0);
  ASSERT_TRUE(shader.serialize());
  const uint8_t *bitcode = nullptr;
  size_t bitcodeSize = 0;
  ASSERT_TRUE(handle->module->takeBitcode(&bitcode, &bitcodeSize));
  ASSERT_TRUE(shader.serialize());
  const Bytes record(shader.cachedRecord()->getData(), shader.cachedRecord()->getData() +
                                                           shader.cachedRecord()->getSize());
  const Bytes prefix(record.begin(), record.end() - bitcodeSize);
  OwnedShaderCompilerContext compiler;
  for (Fault fault : {NoOperands, EncodingSix, FixedTooWide, ArrayOfArrays, ArrayOfLiterals, UndefinedAbbrev}) {
    Bytes bytes = prefix;
    const Bytes stream = streamWith(fault);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    IntermediateShader *out = nullptr;
    uint64_t consumed = 0;
    EXPECT_FALSE(readIntermediateShader(&compiler.compiler, bytes.data(), bytes.size(), &out, &consumed)) << fault;
    EXPECT_EQ(out, nullptr);
  }
}

} // namespace
} // namespace qa
