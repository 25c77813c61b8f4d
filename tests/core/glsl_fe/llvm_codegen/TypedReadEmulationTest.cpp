// Typed-read format conversions run by LLVM's JIT next to reference
// definitions of the bit-field extracts: each probe hands raw read
// components to one conversion and the results are compared with
// independent decoders of the formats (normalized integers, halves, the
// packed 11-11-10 and 10-10-10-2 layouts, sign extension, 32-bit joins).
#include "tests/core/glsl_fe/llvm_codegen/BuiltinJit.h"

#include "core/glsl_fe/llvm_codegen/TypedReadEmulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qa {
namespace test {
namespace {

//===-- Independent decoders --------------------------------------------===//

float unorm(uint32_t value, uint32_t bits) { return float(double(value) / double((1u << bits) - 1)); }

float snorm(uint32_t value, uint32_t bits) {
  int32_t signedValue = int32_t(value << (32 - bits)) >> (32 - bits);
  double scaled = double(signedValue) / double((1u << (bits - 1)) - 1);
  return float(scaled < -1.0 ? -1.0 : scaled);
}

int32_t signExtend(uint32_t value, uint32_t bits) { return int32_t(value << (32 - bits)) >> (32 - bits); }

/// An unsigned or signed small float of 5 exponent bits and
/// \p mantissaBits mantissa bits (bit 15 the sign for halves).
float smallFloat(uint32_t bits, uint32_t mantissaBits, bool hasSign) {
  uint32_t mantissa = bits & ((1u << mantissaBits) - 1);
  uint32_t exponent = (bits >> mantissaBits) & 31;
  double value;
  if (exponent == 0)
    value = std::ldexp(double(mantissa), -14 - int(mantissaBits));
  else if (exponent == 31)
    value = mantissa ? NAN : INFINITY;
  else
    value = std::ldexp(double((1u << mantissaBits) + mantissa), int(exponent) - 15 - int(mantissaBits));
  if (hasSign && (bits & 0x8000))
    value = -value;
  return float(value);
}
float half(uint32_t bits) { return smallFloat(bits & 0xFFFF, 10, true); }

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

enum class Decode { Unorm, Snorm, Half, Sint, Float111110, Unorm1010102, Uint1010102 };

struct FormatCase {
  const char *name;
  uint32_t code;
  uint32_t components;
  uint32_t bits;
  Decode decode;
};

constexpr FormatCase kFormats[] = {
    {"rgba16", 51, 4, 16, Decode::Unorm},
    {"rg16", 67, 2, 16, Decode::Unorm},
    {"r16", 74, 1, 16, Decode::Unorm},
    {"rgba16_snorm", 52, 4, 16, Decode::Snorm},
    {"rg16_snorm", 68, 2, 16, Decode::Snorm},
    {"r16_snorm", 75, 1, 16, Decode::Snorm},
    {"rgba8", 99, 4, 8, Decode::Unorm},
    {"rg8", 119, 2, 8, Decode::Unorm},
    {"r8", 125, 1, 8, Decode::Unorm},
    {"rgba8_snorm", 101, 4, 8, Decode::Snorm},
    {"rg8_snorm", 120, 2, 8, Decode::Snorm},
    {"r8_snorm", 126, 1, 8, Decode::Snorm},
    {"rgba16f", 48, 4, 16, Decode::Half},
    {"rg16f", 64, 2, 16, Decode::Half},
    {"r16f", 71, 1, 16, Decode::Half},
    {"rgba16i", 49, 4, 16, Decode::Sint},
    {"rg16i", 65, 2, 16, Decode::Sint},
    {"r16i", 72, 1, 16, Decode::Sint},
    {"rgba8i", 97, 4, 8, Decode::Sint},
    {"rg8i", 117, 2, 8, Decode::Sint},
    {"r8i", 123, 1, 8, Decode::Sint},
    {"r11f_g11f_b10f", 78, 3, 0, Decode::Float111110},
    {"rgb10_a2", 79, 4, 0, Decode::Unorm1010102},
    {"rgb10_a2ui", 81, 4, 0, Decode::Uint1010102},
};

/// The expected result bits of \p format for the per-component raw field
/// values \p raw (the packed word in raw[0] for the packed formats), four
/// entries, those beyond the format's components unset (-1).
std::vector<int64_t> expectedBits(const FormatCase &format, const uint32_t raw[4]) {
  std::vector<int64_t> out(4, -1);
  uint32_t word = raw[0];
  switch (format.decode) {
  case Decode::Unorm:
    for (uint32_t j = 0; j < format.components; ++j)
      out[j] = bitsOf(unorm(raw[j], format.bits));
    break;
  case Decode::Snorm:
    for (uint32_t j = 0; j < format.components; ++j)
      out[j] = bitsOf(snorm(raw[j], format.bits));
    break;
  case Decode::Half:
    for (uint32_t j = 0; j < format.components; ++j)
      out[j] = bitsOf(half(raw[j]));
    break;
  case Decode::Sint:
    for (uint32_t j = 0; j < format.components; ++j)
      out[j] = uint32_t(signExtend(raw[j], format.bits));
    break;
  case Decode::Float111110:
    out[0] = bitsOf(smallFloat(word & 2047, 6, false));
    out[1] = bitsOf(smallFloat((word >> 11) & 2047, 6, false));
    out[2] = bitsOf(smallFloat(word >> 22, 5, false));
    break;
  case Decode::Unorm1010102:
    for (uint32_t j = 0; j < 3; ++j)
      out[j] = bitsOf(unorm((word >> (10 * j)) & 1023, 10));
    out[3] = bitsOf(unorm(word >> 30, 2));
    break;
  case Decode::Uint1010102:
    for (uint32_t j = 0; j < 3; ++j)
      out[j] = (word >> (10 * j)) & 1023;
    out[3] = word >> 30;
    break;
  }
  return out;
}

/// True when \p got and \p expected are the same value: equal bits, both
/// NaN, or, for a normalized format, floats within rounding of the scale.
bool sameValue(uint32_t got, int64_t expected, Decode decode) {
  if (got == uint32_t(expected))
    return true;
  float a, b;
  uint32_t e = uint32_t(expected);
  std::memcpy(&a, &got, 4);
  std::memcpy(&b, &e, 4);
  if (std::isnan(a) && std::isnan(b))
    return true;
  bool scaled = decode == Decode::Unorm || decode == Decode::Snorm || decode == Decode::Unorm1010102;
  return scaled && std::fabs(a - b) <= 2.5e-7f;
}

//===-- The probes ------------------------------------------------------===//

/// Probes of one render-core family: probe k reads eight i32 words, makes
/// one or two four-float reads of them, converts and stores the four
/// result components as i32 bits.
class TypedReadJit {
public:
  enum class Form { Unpack, Convert, Combine };

  explicit TypedReadJit(int32_t family) : generator(4, family) {}

  int add(Form form, uint32_t code) {
    llvm::Module &module = generator.module();
    llvm::LLVMContext &context = module.getContext();
    llvm::Type *wordPointer = llvm::Type::getInt32PtrTy(context);
    auto *type = llvm::FunctionType::get(llvm::Type::getVoidTy(context), {wordPointer, wordPointer}, false);
    int index = count++;
    llvm::Function *probe =
        llvm::Function::Create(type, llvm::Function::ExternalLinkage, "probe" + std::to_string(index), module);
    llvm::IRBuilder<> &b = generator.builder();
    llvm::IRBuilderBase::InsertPoint previous = b.saveIP();
    b.SetInsertPoint(llvm::BasicBlock::Create(context, "entry", probe));
    llvm::Value *reads[2];
    for (uint32_t r = 0; r < 2; ++r) {
      llvm::Value *vector = llvm::UndefValue::get(llvm::FixedVectorType::get(b.getFloatTy(), 4));
      for (uint32_t j = 0; j < 4; ++j) {
        llvm::Value *address = b.CreateConstGEP1_32(b.getInt32Ty(), probe->getArg(0), 4 * r + j);
        llvm::Value *word = b.CreateLoad(b.getInt32Ty(), address);
        vector = b.CreateInsertElement(vector, b.CreateBitCast(word, b.getFloatTy()), b.getInt32(j));
      }
      reads[r] = vector;
    }
    llvm::Value *result = nullptr;
    switch (form) {
    case Form::Unpack:
      result = unpackTypedReadResult(*generator, code, reads[0]);
      break;
    case Form::Convert:
      result = convertTypedReadResult(*generator, code, reads[0]);
      break;
    case Form::Combine:
      result = combineTypedReadHalves(*generator, code, reads[0], reads[1]);
      break;
    }
    for (uint32_t j = 0; j < 4 && result; ++j) {
      llvm::Value *element = b.CreateExtractElement(result, b.getInt32(j));
      if (!element->getType()->isIntegerTy(32))
        element = b.CreateBitCast(element, b.getInt32Ty());
      b.CreateStore(element, b.CreateConstGEP1_32(b.getInt32Ty(), probe->getArg(1), j));
    }
    b.CreateRetVoid();
    b.restoreIP(previous);
    return result ? index : -1;
  }

  std::string compile() {
    std::string report = compileProbeModule(generator.module(), jit);
    if (!report.empty())
      return report;
    for (int i = 0; i < count; ++i) {
      auto symbol = jit->lookup("probe" + std::to_string(i));
      if (!symbol)
        return llvm::toString(symbol.takeError());
      functions.push_back(reinterpret_cast<void (*)(const uint32_t *, uint32_t *)>(symbol->getAddress()));
    }
    return std::string();
  }

  std::vector<uint32_t> run(int index, const std::vector<uint32_t> &words) {
    std::vector<uint32_t> in(words);
    in.resize(8, 0);
    std::vector<uint32_t> out(4, 0);
    functions[size_t(index)](in.data(), out.data());
    return out;
  }

  EmittingGenerator generator;

private:
  int count = 0;
  std::unique_ptr<llvm::orc::LLJIT> jit;
  std::vector<void (*)(const uint32_t *, uint32_t *)> functions;
};

/// The per-component raw fields of input \p v: every component a
/// different value of \p bits bits, all of them met as v runs.
void fieldsOf(uint32_t v, uint32_t bits, uint32_t raw[4]) {
  uint32_t mask = (1u << bits) - 1;
  for (uint32_t j = 0; j < 4; ++j)
    raw[j] = (v + j * 0x3A5u) & mask;
}

/// Sampled 32-bit words: the low 2^11 values shifted across the word and
/// a fixed pseudo-random sequence.
std::vector<uint32_t> sampledWords() {
  std::vector<uint32_t> words;
  for (uint32_t v = 0; v < 2048; ++v)
    for (uint32_t shift : {0u, 11u, 21u, 22u})
      words.push_back(v << shift | (v * 0x9E3779B9u >> 20));
  uint32_t state = 12345;
  for (uint32_t i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    words.push_back(state);
  }
  words.push_back(0);
  words.push_back(0xFFFFFFFFu);
  return words;
}

/// Runs \p probe over every input of \p format and counts mismatches
/// against the decoder; the first one described in \p first.
uint32_t mismatches(TypedReadJit &jit, int probe, const FormatCase &format,
                    const std::function<std::vector<uint32_t>(const uint32_t *)> &words,
                    const std::vector<int64_t> &beyond, std::string &first) {
  std::vector<std::vector<uint32_t>> inputs;
  if (format.bits) {
    for (uint32_t v = 0; v < (1u << format.bits); ++v) {
      std::vector<uint32_t> raw(4);
      fieldsOf(v, format.bits, raw.data());
      inputs.push_back(raw);
    }
  } else {
    for (uint32_t word : sampledWords())
      inputs.push_back({word, 0, 0, 0});
  }
  uint32_t wrong = 0;
  for (const std::vector<uint32_t> &raw : inputs) {
    std::vector<uint32_t> got = jit.run(probe, words(raw.data()));
    std::vector<int64_t> expected = expectedBits(format, raw.data());
    for (uint32_t j = 0; j < 4; ++j) {
      int64_t want = expected[j] >= 0 ? expected[j] : beyond[j];
      if (want < 0 || sameValue(got[j], want, format.decode))
        continue;
      if (!wrong++) {
        std::ostringstream text;
        text << std::hex << "input " << raw[0] << " " << raw[1] << " " << raw[2] << " " << raw[3] << " component "
             << j << ": 0x" << got[j] << " instead of 0x" << want;
        first = text.str();
      }
    }
  }
  return wrong;
}

constexpr int64_t kUnchecked = -1;
constexpr int64_t kZeroBits = 0;
constexpr int64_t kOneBits = 0x3F800000;

//===-- Family 11: one read of the read format --------------------------===//

TEST(TypedReadConversion, Family11UnpacksEachReadFormatIntoTheImageFormat) {
  TypedReadJit jit(11);
  std::vector<int> probes;
  for (const FormatCase &format : kFormats)
    probes.push_back(jit.add(TypedReadJit::Form::Unpack, format.code));
  ASSERT_EQ(jit.compile(), "");
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    const FormatCase &format = kFormats[i];
    SCOPED_TRACE(format.name);
    ASSERT_GE(probes[i], 0);
    // One read component per image component; the packed formats come in
    // one 32-bit word. The components the format lacks are the caller's.
    auto words = [&](const uint32_t *raw) { return std::vector<uint32_t>(raw, raw + 4); };
    std::string first;
    EXPECT_EQ(mismatches(jit, probes[i], format, words, {kUnchecked, kUnchecked, kUnchecked, kUnchecked}, first), 0u)
        << first;
  }
}

TEST(TypedReadConversion, Family11Joins64BitAnd128BitTexelsFromTheir16BitHalves) {
  TypedReadJit jit(11);
  struct Case {
    const char *name;
    uint32_t code;
    TypedReadJit::Form form;
    uint32_t components;
  } cases[] = {
      {"rg32f", 26, TypedReadJit::Form::Unpack, 2},    {"rg32i", 27, TypedReadJit::Form::Unpack, 2},
      {"rg32ui", 28, TypedReadJit::Form::Unpack, 2},   {"rgba32f", 9, TypedReadJit::Form::Combine, 4},
      {"rgba32i", 10, TypedReadJit::Form::Combine, 4}, {"rgba32ui", 11, TypedReadJit::Form::Combine, 4},
  };
  std::vector<int> probes;
  for (const Case &c : cases)
    probes.push_back(jit.add(c.form, c.code));
  ASSERT_EQ(jit.compile(), "");
  std::vector<uint32_t> samples = sampledWords();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_GE(probes[i], 0);
    uint32_t wrong = 0;
    for (size_t s = 0; s + 4 <= samples.size(); s += 4) {
      const uint32_t *texel = &samples[s];
      // The 16-bit halves as the read format returns them, low half
      // first; a 128-bit texel continues in the second read.
      std::vector<uint32_t> halves;
      for (uint32_t j = 0; j < c.components; ++j) {
        halves.push_back(texel[j] & 0xFFFF);
        halves.push_back(texel[j] >> 16);
      }
      std::vector<uint32_t> got = jit.run(probes[i], halves);
      for (uint32_t j = 0; j < c.components; ++j)
        wrong += got[j] != texel[j];
      if (c.code == 27 || c.code == 28)
        wrong += got[2] != 0 || got[3] != 1;
    }
    EXPECT_EQ(wrong, 0u) << "the values are exact; rg32i and rg32ui end in the integer 0 and 1";
  }
}

//===-- Later families: packed words ------------------------------------===//

/// The packed words of the raw fields of \p format: components side by
/// side, 16- or 8-bit, from the low bits of word 0 on.
std::vector<uint32_t> packedWords(const FormatCase &format, const uint32_t *raw) {
  if (!format.bits)
    return {raw[0]};
  std::vector<uint32_t> words(2, 0);
  for (uint32_t j = 0; j < format.components; ++j) {
    uint32_t position = j * format.bits;
    words[position / 32] |= raw[j] << (position % 32);
  }
  return words;
}

TEST(TypedReadConversion, Family12UnpacksThePackedWordsOfEachConvertedFormat) {
  TypedReadJit jit(12);
  std::vector<const FormatCase *> converted;
  std::vector<int> probes;
  for (const FormatCase &format : kFormats)
    if (format.decode != Decode::Half && format.decode != Decode::Sint) {
      converted.push_back(&format);
      probes.push_back(jit.add(TypedReadJit::Form::Convert, format.code));
    }
  ASSERT_EQ(jit.compile(), "");
  for (size_t i = 0; i < converted.size(); ++i) {
    const FormatCase &format = *converted[i];
    SCOPED_TRACE(format.name);
    ASSERT_GE(probes[i], 0);
    // Components a format lacks read 0.0, and 1.0 for alpha.
    std::vector<int64_t> beyond = {kZeroBits, kZeroBits, kZeroBits, kOneBits};
    auto words = [&](const uint32_t *raw) { return packedWords(format, raw); };
    std::string first;
    EXPECT_EQ(mismatches(jit, probes[i], format, words, beyond, first), 0u) << first;
  }
}

TEST(TypedReadConversion, Rg16ReadsTheSameOnFamily11AndLater) {
  TypedReadJit emulated(11);
  TypedReadJit packed(12);
  int unpack = emulated.add(TypedReadJit::Form::Unpack, 67);
  int convert = packed.add(TypedReadJit::Form::Convert, 67);
  ASSERT_EQ(emulated.compile(), "");
  ASSERT_EQ(packed.compile(), "");
  uint32_t differ = 0;
  for (uint32_t v = 0; v < 65536; ++v) {
    uint32_t low = v, high = (v * 7919u) & 0xFFFF;
    std::vector<uint32_t> a = emulated.run(unpack, {low, high});
    std::vector<uint32_t> b = packed.run(convert, {low | high << 16});
    differ += a[0] != b[0] || a[1] != b[1];
  }
  EXPECT_EQ(differ, 0u);
}

TEST(TypedReadConversion, AboveFamily12NormalizedFormatsAreReadAsTheyAre) {
  TypedReadJit jit(13);
  struct Case {
    uint32_t code;
    bool unchanged;
  } cases[] = {{99, true}, {101, true}, {51, true}, {126, true}, {78, false}, {79, false}, {81, false}};
  std::vector<int> probes;
  for (const Case &c : cases)
    probes.push_back(jit.add(TypedReadJit::Form::Convert, c.code));
  ASSERT_EQ(jit.compile(), "");
  const std::vector<uint32_t> read = {0x80FF7F01u, 0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].code);
    EXPECT_EQ(jit.run(probes[i], read) == read, cases[i].unchanged);
  }
}

} // namespace
} // namespace test
} // namespace qa
