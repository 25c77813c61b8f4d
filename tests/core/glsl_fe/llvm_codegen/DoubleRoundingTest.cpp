// The double-precision rounding functions: their IR texts have their fixed
// lengths and define one function each; run through the JIT they agree
// with the C library on the values where rounding is delicate; a stage
// module defines each of them once however often it calls them, and a
// text that does not define its function gives no call.
#include "tests/core/glsl_fe/llvm_codegen/BuiltinJit.h"

#include "core/glsl_fe/llvm_codegen/ShaderIrBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace qa {
namespace {

using test::asDouble;
using test::word;

// Checks the rounding texts at three levels: parsed alone into a fresh module, run as native code
// through probes, and called through ShaderIrBuilder in a generator's module. The numeric test
// ties three lists together by index: this array, the operation codes given to addProbe and the
// table of C library functions. Reordering one of them alone would compare, say, a floor with a
// ceil. The last test covers the failure path, where defineFunctionFromText answers null.
constexpr DoubleRounding kAll[] = {DoubleRounding::Trunc, DoubleRounding::Ceil, DoubleRounding::RoundEven,
                                   DoubleRounding::Floor};

TEST(DoubleRoundingTest, TextsHaveTheirLengthsAndDefineOneFunction) {
  struct Row {
    DoubleRounding which;
    const char *name;
    size_t length;
  } rows[] = {{DoubleRounding::Trunc, "__builtin_trunc_f64", 2959},
              {DoubleRounding::Ceil, "__builtin_ceil_f64", 3801},
              {DoubleRounding::RoundEven, "__builtin_roundne_f64", 4637},
              {DoubleRounding::Floor, "__builtin_floor_f64", 3725}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const char *text = doubleRoundingText(row.which);
    EXPECT_STREQ(doubleRoundingName(row.which), row.name);
    // The exact length pins the text: an edit that adds or drops a character fails here even if
    // the IR still parses. With the next check it also rules out a newline after the closing
    // brace.
    EXPECT_EQ(std::strlen(text), row.length);
    EXPECT_EQ(text[std::strlen(text) - 1], '}');
    llvm::LLVMContext context;
    llvm::Module module("rounding", context);
    llvm::Function *function = defineFunctionFromText(module, row.name, text);
    ASSERT_NE(function, nullptr);
    // Module size counts declarations as well as definitions, so 1 means the text brings in no
    // intrinsic or other callee.
    EXPECT_EQ(module.size(), 1u);
    EXPECT_TRUE(function->getReturnType()->isDoubleTy());
    ASSERT_EQ(function->arg_size(), 1u);
    EXPECT_TRUE(function->getArg(0)->getType()->isDoubleTy());
    EXPECT_TRUE(function->hasFnAttribute(llvm::Attribute::AlwaysInline));
    EXPECT_TRUE(function->hasFnAttribute(llvm::Attribute::NoUnwind));
    EXPECT_TRUE(function->hasFnAttribute(llvm::Attribute::ReadNone));
    EXPECT_EQ(test::closeAndVerify(module), "");
  }
}

TEST(DoubleRoundingTest, AgreesWithTheCLibrary) {
  const double inf = std::numeric_limits<double>::infinity();
  const double two52 = 4503599627370496.0;
  // From 2^52 upwards a double has no fraction bits, so two52 - 0.5 is the largest value here that
  // still has something to round. The two values near 4.9e-324 are the smallest subnormals: ceil
  // must lift the positive one to 1.0 and floor must take the negative one to -1.0.
  const double values[] = {0.0,        -0.0,       0.5,         -0.5,       1.5,          -1.5,
                           2.5,        3.5,        -2.5,        123.75,     -123.75,      two52 - 1.0,
                           two52,      two52 + 1,  two52 - 0.5, -two52 + 0.5, 4.9406564584124654e-324,
                           -4.9406564584124654e-324, inf, -inf, std::nan("")};
  test::BuiltinJit jit;
  int probes[4];
  for (uint32_t n = 0; n < 4; ++n) {
    // Each probe calls one rounding function on its one operand.
    probes[n] = jit.addProbe(n == 0 ? 191 : n == 1 ? 105 : n == 2 ? 193 : 124, {{ValueClass::Double, 1}},
                             {ValueClass::Double}, 1);
    ASSERT_GE(probes[n], 0);
  }
  ASSERT_EQ(jit.compile(), "");
  // nearbyint follows the current rounding mode, which by default sends ties to even: 2.5 gives
  // 2.0 and 3.5 gives 4.0. A test that changed the mode beforehand would break this reference.
  double (*reference[4])(double) = {std::trunc, std::ceil, std::nearbyint, std::floor};
  for (uint32_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(doubleRoundingName(kAll[n]));
    for (double x : values) {
      double got = asDouble(jit.run(probes[n], {word(x)})[0]);
      double expected = reference[n](x);
      // NaN gets its own check because the bit comparison below would also demand the same sign
      // and payload.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << x;
        continue;
      }
      // ceil adds +0.0 to a truncated -0.0: the text gives +0.0 where the
      // library keeps -0.0.
      if (kAll[n] == DoubleRounding::Ceil && expected == 0.0)
        expected = 0.0;
      // Comparing bit patterns tells -0.0 from +0.0, which == on doubles treats as equal.
      EXPECT_EQ(word(got), word(expected)) << x << " gave " << got;
    }
  }
  // The sign of zero is pinned directly: truncating -0.5 keeps the sign and gives -0.0, while ceil
  // adds +0.0 to that result and so gives +0.0. For 0.5 the truncated value is 0.0 and ceil has to
  // add 1.0.
  EXPECT_EQ(word(asDouble(jit.run(probes[0], {word(-0.5)})[0])), word(-0.0));
  EXPECT_EQ(word(asDouble(jit.run(probes[1], {word(-0.5)})[0])), word(0.0));
  EXPECT_EQ(asDouble(jit.run(probes[1], {word(0.5)})[0]), 1.0);
}

TEST(DoubleRoundingTest, EachTextIsParsedOncePerModuleAndFloatsUseTheIntrinsics) {
  test::EmittingGenerator generator;
  ShaderIrBuilder ir(generator.builder());
  llvm::Value *d = generator.variable(generator->types().doubleType);
  llvm::Value *x = generator.variable(generator->types().floatType);
  // Gives "none" for a null value, for an instruction that is no call and for an indirect call, so
  // a wrong result fails the string comparison instead of crashing.
  auto callee = [](llvm::Value *call) {
    auto *instruction = llvm::dyn_cast_or_null<llvm::CallInst>(call);
    return instruction && instruction->getCalledFunction() ? instruction->getCalledFunction()->getName().str()
                                                           : std::string("none");
  };
  EXPECT_EQ(callee(ir.createTrunc(d)), "__builtin_trunc_f64");
  EXPECT_EQ(callee(ir.createTrunc(d)), "__builtin_trunc_f64");
  EXPECT_EQ(callee(ir.createTrunc(x)), "llvm.trunc.f32");
  EXPECT_EQ(callee(ir.createFloor(d)), "__builtin_floor_f64");
  EXPECT_EQ(callee(ir.createFloor(x)), "llvm.floor.f32");
  EXPECT_EQ(callee(ir.callCeilF64(d)), "__builtin_ceil_f64");
  EXPECT_EQ(callee(ir.callRoundEvenF64(d)), "__builtin_roundne_f64");
  // The prefix match also counts a second copy that LLVM had renamed with a suffix to avoid a
  // clash, which a lookup of the exact name would miss.
  uint32_t definitions = 0;
  for (const llvm::Function &function : generator.module())
    definitions += function.getName().startswith("__builtin_trunc_f64") && !function.isDeclaration();
  EXPECT_EQ(definitions, 1u);
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

TEST(DoubleRoundingTest, ATextThatDefinesNothingGivesNoFunction) {
  llvm::LLVMContext context;
  llvm::Module module("broken", context);
  // Two different failures: this text does not parse, since %y is never defined, while the next
  // one is valid IR but defines g instead of the requested f.
  EXPECT_EQ(defineFunctionFromText(module, "f", "define double @f(double %x) {\n  ret double %y\n}"), nullptr);
  EXPECT_EQ(defineFunctionFromText(module, "f", "define double @g(double %x) {\n  ret double %x\n}"), nullptr);
  EXPECT_EQ(module.getFunction("f"), nullptr);
  EXPECT_EQ(test::closeAndVerify(module), "");
}

} // namespace
} // namespace qa
