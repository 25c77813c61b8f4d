// Helper functions from IR text: every record's text parses and verifies,
// the reductions and wrappers have the shapes the back end expects, the
// float texts compute what they stand for (run through LLVM's JIT), and the
// generator's lookups choose the record and column and parse each text once.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/glsl_fe/llvm_codegen/BuiltinHelperIr.h"

#include <llvm/ExecutionEngine/Orc/ExecutionUtils.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/Support/TargetSelect.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace qa {
namespace {

using test::closeAndVerify;
using test::EmittingGenerator;

/// Parses column \p column of record \p id into \p module; the standard
/// error it wrote goes to \p errors.
llvm::Function *loadCapturing(llvm::Module &module, uint32_t id, uint32_t column, std::string &errors) {
  ::testing::internal::CaptureStderr();
  // googletest allows one stderr capture at a time, so a caller must not hold its own capture open
  // around this function. The capture ends right after the load, before the caller's assertions
  // run.
  llvm::Function *function = loadHelperColumn(module, builtinHelperRecord(id), column);
  errors = ::testing::internal::GetCapturedStderr();
  return function;
}

// A new context and module for each text means nothing declared by an earlier text can help:
// whatever a text calls, it must declare itself.
TEST(HelperTexts, EveryTextParsesAloneAndVerifies) {
  for (uint32_t id = 0; id < kBuiltinHelperCount; ++id) {
    for (uint32_t column = 0; column < kHelperColumnCount; ++column) {
      const HelperColumn &entry = builtinHelperRecord(id).columns[column];
      // A null text marks a column for which the record has no variant; it is skipped, not counted
      // as a failure.
      if (!entry.text)
        continue;
      SCOPED_TRACE(entry.name);
      llvm::LLVMContext context;
      llvm::Module module("helper", context);
      std::string errors;
      llvm::Function *function = loadCapturing(module, id, column, errors);
      EXPECT_EQ(errors, "");
      ASSERT_NE(function, nullptr);
      // A text may hold more than one function, such as a wrapper and the draw-state declaration
      // it goes with, so the name shows that the loader answered the one the record stands for.
      EXPECT_EQ(function->getName(), entry.name);
      EXPECT_EQ(closeAndVerify(module), "");
    }
  }
}

// Loading the texts one after another into one module is what a stage does. Declarations that
// several texts repeat have to be reconciled, and no two texts may define the same name.
TEST(HelperTexts, FloatAndHalfTextsShareOneModule) {
  llvm::LLVMContext context;
  llvm::Module module("stage", context);
  for (uint32_t id = 0; id < kBuiltinHelperCount; ++id) {
    for (uint32_t column = 0; column < 2; ++column) {
      const HelperColumn &entry = builtinHelperRecord(id).columns[column];
      if (!entry.text)
        continue;
      SCOPED_TRACE(entry.name);
      std::string errors;
      EXPECT_NE(loadCapturing(module, id, column, errors), nullptr);
      EXPECT_EQ(errors, "");
    }
  }
  EXPECT_EQ(closeAndVerify(module), "");
  // Draw-state functions are only declared; every helper defined is inlined
  // and the reductions and inverse sine and cosine are private.
  for (const llvm::Function &function : module) {
    SCOPED_TRACE(function.getName().str());
    if (function.getName().startswith("OGL.NOS.")) {
      EXPECT_TRUE(function.isDeclaration());
    }
    // Declarations, including those of LLVM intrinsics, have no body to inline and no private
    // linkage, so the two checks below apply to definitions.
    if (function.isDeclaration())
      continue;
    EXPECT_TRUE(function.hasFnAttribute(llvm::Attribute::AlwaysInline));
    // The dot in "ASIN." and "ACOS." keeps out hyperbolic names such as ASINH.float. "EQ_SCALAR"
    // goes without a dot so that it covers EQ_SCALAR_B and EQ_SCALAR_I.32 as well as
    // EQ_SCALAR.half.
    bool privateRecord = function.getName().startswith("DP4.") || function.getName().startswith("EQ_SCALAR") ||
                         function.getName().startswith("ASIN.") || function.getName().startswith("ACOS.");
    // Equality checks both directions: a listed helper that is not private fails, and so does a
    // private helper that is not on the list.
    EXPECT_EQ(function.hasPrivateLinkage(), privateRecord);
  }
}

TEST(HelperTexts, DoubleTextsShareOneModule) {
  // Each double hyperbolic text calls the f64 intrinsics; several of them
  // in one module must not declare those twice.
  llvm::LLVMContext context;
  llvm::Module module("stage", context);
  for (uint32_t id = 0; id < kBuiltinHelperCount; ++id) {
    const HelperColumn &entry = builtinHelperRecord(id).columns[2];
    if (!entry.text)
      continue;
    SCOPED_TRACE(entry.name);
    std::string errors;
    EXPECT_NE(loadCapturing(module, id, 2, errors), nullptr);
    EXPECT_EQ(errors, "");
  }
  EXPECT_EQ(closeAndVerify(module), "");
}

/// The text of \p function's type, "missing" when the module has none.
std::string signatureOf(const llvm::Module &module, const char *name) {
  const llvm::Function *function = module.getFunction(name);
  if (!function)
    return "missing";
  std::string text;
  llvm::raw_string_ostream stream(text);
  // Printing the function type leaves out the name, attributes and linkage, so the table compares
  // parameter and result types alone. The str() call below flushes the stream before the text is
  // returned.
  function->getFunctionType()->print(stream);
  return stream.str();
}

TEST(HelperTexts, SignaturesSharedWithTheBackEnd) {
  llvm::LLVMContext context;
  llvm::Module module("stage", context);
  // Results are ignored here because a name that failed to load shows up below as "missing".
  // Columns are passed on without looking at their text, so loadHelperColumn itself has to cope
  // with a column that has none.
  for (uint32_t id = 0; id < kBuiltinHelperCount; ++id)
    for (uint32_t column = 0; column < 2; ++column)
      loadHelperColumn(module, builtinHelperRecord(id), column);
  const std::pair<const char *, const char *> cases[] = {
      {"OGL.NOS.fragCoordY", "float ()"},
      {"OGL.NOS.vertexId", "i32 (i32)"},
      {"OGL.NOS.threadGroupsCount", "<3 x i32> ()"},
      {"OGL.NOS.clampColor", "<4 x float> (float, float, float, float)"},
      {"OGL.NOS.clipVertex", "void (float, float, float, float, i32)"},
      {"OGL.NOS.defaultTCSEnable", "void (i32)"},
      {"OGL.NOS.InvertY", "float (float)"},
      {"OGL.NOS.InvertYHalf", "half (half)"},
      {"OGL.NOS.colorInterpolationMode", "i32 ()"},
      {"OGL.NOS.allowNeighboursInCoverageMask", "i32 (i32, i32)"},
      {"OGL.NOS.advancedBlending.float", "<4 x float> (float, float, float, float, i32)"},
      {"OGL.NOS.advancedBlending.half", "<4 x half> (half, half, half, half, i32)"},
      {"OGL.NOS.writeToRenderTargets.float", "void (float, float, float, float, i32, i32)"},
      {"OGL.NOS.writeToRenderTargets.half", "void (half, half, half, half, i32, i32)"},
      {"OGL.NOS.sampleMaskOutput", "void (float, float, float, float, i32, i32)"},
      {"OGL.NOS.outerTessFactor", "void (i32, float)"},
      {"OGL.NOS.innerTessFactor", "void (i32, float)"},
      {"OGL.NOS.preventTessFactorsInterference", "void ()"},
      {"OGL.NOS.useSamplerForReadonlyImages.float", "<4 x float> (<4 x float>, <4 x float>)"},
      {"OGL.NOS.useSamplerForReadonlyImages.half", "<4 x half> (<4 x float>, <4 x half>)"},
      {"OGL.NOS.UVWrite", "void (float, float)"},
      {"OGL.vertexId", "i32 (i32)"},
      {"OGL.clipVertex", "void (float, float, float, float, i32)"},
      {"OGL.InvertYHalf", "half (half)"},
      {"OGL.innerTessFactor", "void (i32, float)"},
      {"OGL.fragCoordW", "float ()"},
      {"OGL.frontFacing", "i1 ()"},
      {"OGL.threadIdZ", "i32 (i32)"},
      {"OGL.threadIdInGroupFlattened", "i32 (i32, i32, i32)"},
      {"OGL.cubeCoordsNormalization.half", "<3 x half> (half, half, half)"},
      {"DP4.half", "half (half, half, half, half, half, half, half, half)"},
      {"EQ_SCALAR_I.16", "i1 (i16, i16, i16, i16, i16, i16, i16, i16)"},
      {"ATAN.half", "half (half)"},
      {"conversionRGB2YUV.half",
       "<3 x half> (half, half, half, half, half, half, half, half, half, half)"},
      {"orvx.OrvISA.DCL.SystemValue.f32", "float (i32)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(signatureOf(module, c.first), c.second) << c.first;
}

TEST(HelperTexts, DrawStateRecordsAnswerTheDeclaration) {
  llvm::LLVMContext context;
  llvm::Module module("stage", context);
  std::string errors;
  // Column 0 of record 32 brings two functions into the module: the declaration that is answered
  // and the wrapper defined beside it. A caller that wants the wrapper has to look it up by name.
  llvm::Function *outer = loadCapturing(module, 32, 0, errors);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->getName(), "OGL.NOS.outerTessFactor");
  EXPECT_TRUE(outer->isDeclaration());
  llvm::Function *wrapper = module.getFunction("OGL.outerTessFactor");
  ASSERT_NE(wrapper, nullptr);
  EXPECT_FALSE(wrapper->isDeclaration());
}

TEST(HelperTexts, HalfInverseSineKeepsItsChainInHalf) {
  llvm::LLVMContext context;
  llvm::Module module("stage", context);
  std::string errors;
  llvm::Function *asin = loadCapturing(module, 3, 1, errors);
  ASSERT_NE(asin, nullptr);
  uint32_t halfArithmetic = 0;
  uint32_t floatArithmetic = 0;
  for (const llvm::Instruction &instruction : asin->getEntryBlock()) {
    // Widening and narrowing between half and float are casts, not binary operators, so they do
    // not count, and neither does the square root call. A multiply or add done in float does.
    if (!llvm::isa<llvm::BinaryOperator>(instruction))
      continue;
    if (instruction.getType()->isHalfTy())
      ++halfArithmetic;
    else
      ++floatArithmetic;
  }
  EXPECT_EQ(floatArithmetic, 0u);
  // The lower bound keeps the zero above meaningful: with no arithmetic in the entry block, the
  // float count would be zero as well.
  EXPECT_GE(halfArithmetic, 10u);
  // The one step taken in float is the square root, whose f32 intrinsic must therefore be declared
  // in the module.
  EXPECT_NE(module.getFunction("llvm.sqrt.f32"), nullptr);
}

TEST(HelperTexts, BrokenTextReportsTheLineAndGivesNull) {
  llvm::LLVMContext context;
  llvm::Module module("stage", context);
  // Works on a copy, so replacing column 0 leaves the shared record as it was for the other tests.
  BuiltinHelperIrRecord broken = builtinHelperRecord(17);
  broken.columns[0] = {"Broken", "define float @Broken(float %x) {\n"
                                 "entry:\n"
                                 "  %y = fadd float %x\n"
                                 "  ret float %y\n"
                                 "}\n"};
  ::testing::internal::CaptureStderr();
  llvm::Function *function = loadHelperColumn(module, broken, 0);
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(function, nullptr);
  // The parser finds the missing operand at the start of the next line.
  ASSERT_EQ(errors.rfind("ERROR 4:2 ", 0), 0u) << errors;
  // The parser's own wording between the position and " at" is not checked, since it belongs to
  // LLVM. Skipping the four characters of " at\n" leaves the quoted source line. In the position
  // 4:2 the line counts from 1 and the column from 0, as "ret" follows two spaces.
  size_t firstEnd = errors.find(" at\n");
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_EQ(errors.substr(firstEnd + 4), "  ret float %y\n");
  // What the parser had made of the broken function is gone.
  EXPECT_EQ(module.getFunction("Broken"), nullptr);
  // A failed parse must leave the module usable, because a stage goes on adding other functions to
  // the same one.
  EXPECT_EQ(closeAndVerify(module), "");
}

//===-- Values through the JIT ----------------------------------------------===//

// Stands in for the GPU's system values: the selector's value as float
// bits, so the thread-id texts read local ids from it.
int32_t gLocalIds[3];
// Selectors 17, 18 and 19 read gLocalIds[0], [1] and [2]; other selectors give 0.0. The memcpy
// keeps the integer's bits: id 7 becomes the float whose bit pattern is 7, not 7.0f, whose pattern
// is 0x40E00000. C linkage matches the plain address that compile() registers.
extern "C" float testSystemValue(int32_t selector) {
  int32_t bits = selector >= 17 && selector <= 19 ? gLocalIds[selector - 17] : 0;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Runs helpers as native code. A test loads its helpers, adds one probe, then calls compile()
// once; that call gives the module and context away, so neither load() nor addProbe() may follow
// it. The returned address stays valid while the fixture's engine lives, that is until the test
// ends.
class HelperJit : public ::testing::Test {
protected:
  // LLJIT can generate code only after the host's target and assembly printer are registered, so
  // this has to come before the first compile().
  static void SetUpTestSuite() {
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
  }

  void SetUp() override {
    context = std::make_unique<llvm::LLVMContext>();
    module = std::make_unique<llvm::Module>("jit", *context);
  }

  llvm::Function *load(uint32_t id) {
    std::string errors;
    llvm::Function *function = loadCapturing(*module, id, 0, errors);
    EXPECT_EQ(errors, "");
    return function;
  }

  /// An external "probe" of \p signature whose body \p body builds.
  void addProbe(llvm::FunctionType *signature, const std::function<void(llvm::IRBuilder<> &, llvm::Function *)> &body) {
    // Lookup finds exported symbols, while some helpers, such as the inverse sine, are private.
    // The external probe gives them an entry point and also fixes a signature that C++ can call.
    llvm::Function *probe = llvm::Function::Create(signature, llvm::GlobalValue::ExternalLinkage, "probe", *module);
    llvm::IRBuilder<> builder(llvm::BasicBlock::Create(*context, "entry", probe));
    body(builder, probe);
  }

  /// A probe float(float) calling \p helper.
  void addUnaryProbe(llvm::Function *helper) {
    llvm::Type *f32 = llvm::Type::getFloatTy(*context);
    addProbe(llvm::FunctionType::get(f32, {f32}, false), [&](llvm::IRBuilder<> &b, llvm::Function *probe) {
      b.CreateRet(b.CreateCall(helper, {probe->getArg(0)}));
    });
  }

  /// Compiles the module and returns the address of "probe".
  void *compile() {
    // Verification comes before the module is handed over: code generation on malformed IR may
    // crash instead of reporting an error.
    EXPECT_EQ(closeAndVerify(*module), "");
    auto jit = llvm::orc::LLJITBuilder().create();
    if (!jit) {
      ADD_FAILURE() << llvm::toString(jit.takeError());
      return nullptr;
    }
    engine = std::move(*jit);
    llvm::orc::JITDylib &library = engine->getMainJITDylib();
    // Lets compiled code reach functions of the test process, such as the math library routines
    // that a float intrinsic may be lowered to. The global prefix is the character some platforms
    // put before C symbol names.
    auto process = llvm::orc::DynamicLibrarySearchGenerator::GetForCurrentProcess(
        engine->getDataLayout().getGlobalPrefix());
    if (!process) {
      ADD_FAILURE() << llvm::toString(process.takeError());
      return nullptr;
    }
    library.addGenerator(std::move(*process));
    llvm::orc::MangleAndInterner mangle(engine->getExecutionSession(), engine->getDataLayout());
    // The IR name contains dots and differs from the C++ function's name, so the process search
    // could not match them. Defining the address under the IR name has to come before the lookup,
    // which resolves the reference.
    llvm::cantFail(library.define(llvm::orc::absoluteSymbols(
        {{mangle("orvx.OrvISA.DCL.SystemValue.f32"),
          llvm::JITEvaluatedSymbol(llvm::pointerToJITTargetAddress(&testSystemValue),
                                   llvm::JITSymbolFlags::Exported)}})));
    // Both pointers are null in the fixture from here on; the engine owns the module together with
    // its context.
    llvm::cantFail(engine->addIRModule(llvm::orc::ThreadSafeModule(std::move(module), std::move(context))));
    // LLJIT compiles on demand, so code generation and symbol resolution happen in this lookup,
    // and an unresolved callee appears as its error. The error must be consumed, which toString
    // does.
    auto symbol = engine->lookup("probe");
    if (!symbol) {
      ADD_FAILURE() << llvm::toString(symbol.takeError());
      return nullptr;
    }
    return reinterpret_cast<void *>(symbol->getAddress());
  }

  // Members are destroyed in reverse order, so a module that was never compiled goes before the
  // context it lives in. Keep this order when adding fields.
  std::unique_ptr<llvm::LLVMContext> context;
  std::unique_ptr<llvm::Module> module;
  std::unique_ptr<llvm::orc::LLJIT> engine;
};

TEST_F(HelperJit, CubeCoordinatesDivideByTheFirstLargestMagnitude) {
  llvm::Function *cube = load(16);
  ASSERT_NE(cube, nullptr);
  llvm::Type *f32 = llvm::Type::getFloatTy(*context);
  llvm::Type *pointer = llvm::PointerType::get(f32, 0);
  // The probe writes its result through a pointer because a <3 x float> return value has no
  // matching C++ type with a dependable calling convention.
  addProbe(llvm::FunctionType::get(llvm::Type::getVoidTy(*context), {pointer, f32, f32, f32}, false),
           [&](llvm::IRBuilder<> &b, llvm::Function *probe) {
             llvm::Value *vector = b.CreateCall(cube, {probe->getArg(1), probe->getArg(2), probe->getArg(3)});
             for (uint32_t i = 0; i < 3; ++i)
               b.CreateStore(b.CreateExtractElement(vector, b.getInt32(i)),
                             b.CreateConstGEP1_32(f32, probe->getArg(0), i));
             b.CreateRetVoid();
           });
  auto run = reinterpret_cast<void (*)(float *, float, float, float)>(compile());
  ASSERT_NE(run, nullptr);
  struct Case {
    float in[3];
    float out[3];
  };
  // For (2, -4, 1) the largest magnitude is 4, so the result is (0.5, -1, 0.25): the divisor is
  // the absolute value and the signs stay. The first case is a tie between three magnitudes of 1
  // and must come back unchanged.
  const Case cases[] = {
      {{1, 1, -1}, {1, 1, -1}},
      {{2, -4, 1}, {0.5f, -1, 0.25f}},
      {{0.5f, 0.25f, -2}, {0.25f, 0.125f, -1}},
  };
  for (const Case &c : cases) {
    float out[3] = {};
    run(out, c.in[0], c.in[1], c.in[2]);
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ(out[i], c.out[i]) << "component " << i << " of (" << c.in[0] << ", " << c.in[1] << ", "
                                        << c.in[2] << ")";
  }
}

TEST_F(HelperJit, FlattenedThreadIdCountsPlanesRowsAndColumns) {
  llvm::Function *flattened = load(21);
  ASSERT_NE(flattened, nullptr);
  llvm::Type *i32 = llvm::Type::getInt32Ty(*context);
  addProbe(llvm::FunctionType::get(i32, {i32, i32, i32}, false), [&](llvm::IRBuilder<> &b, llvm::Function *probe) {
    b.CreateRet(b.CreateCall(flattened, {probe->getArg(0), probe->getArg(1), probe->getArg(2)}));
  });
  auto run = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(compile());
  ASSERT_NE(run, nullptr);
  // The ids are read when the compiled code runs, so they can change between calls without another
  // compile. As globals they outlive a test, hence all three are set before each run.
  gLocalIds[0] = 1;
  gLocalIds[1] = 2;
  gLocalIds[2] = 1;
  // With group size 8 x 4 x 2 and local id (1, 2, 1), one full plane is 8 * 4 = 32, two rows are 2
  // * 8 = 16 and the column adds 1: 49. The second run, (7, 3, 0), is the last thread of the first
  // plane: 0 + 24 + 7 = 31.
  EXPECT_EQ(run(8, 4, 2), 49);
  gLocalIds[0] = 7;
  gLocalIds[1] = 3;
  gLocalIds[2] = 0;
  EXPECT_EQ(run(8, 4, 2), 31);
}

TEST_F(HelperJit, ColourConversionsAreInverses) {
  // Luma weights and scales of a video range; the forward scales are the
  // inverse's reciprocals, so a round trip gives the colour back.
  llvm::Function *toYuv = load(36);
  llvm::Function *toRgb = load(37);
  ASSERT_NE(toYuv, nullptr);
  ASSERT_NE(toRgb, nullptr);
  // The three weights add up to 1, so a grey colour equals its own luma and both chroma values
  // land on the offset s2. With f1 and s1 a luma from 0 to 1 maps to 16/255 up to 235/255.
  const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
  const float f1 = 219.0f / 255.0f, f2 = 0.5f, s1 = 16.0f / 255.0f, s2 = 0.5f;
  llvm::Type *f32 = llvm::Type::getFloatTy(*context);
  llvm::Type *pointer = llvm::PointerType::get(f32, 0);
  addProbe(llvm::FunctionType::get(llvm::Type::getVoidTy(*context), {pointer, f32, f32, f32}, false),
           [&](llvm::IRBuilder<> &b, llvm::Function *probe) {
             auto constant = [&](float v) { return llvm::ConstantFP::get(f32, v); };
             llvm::Value *yuv = b.CreateCall(toYuv, {probe->getArg(1), probe->getArg(2), probe->getArg(3),
                                                     constant(kr), constant(kg), constant(kb), constant(f1),
                                                     constant(f2), constant(s1), constant(s2)});
             // The inverse takes its colour as three scalars, so the vector is split before the
             // second call. Feeding it the unrounded result directly keeps the round trip within
             // float error.
             llvm::Value *y = b.CreateExtractElement(yuv, b.getInt32(0));
             llvm::Value *u = b.CreateExtractElement(yuv, b.getInt32(1));
             llvm::Value *v = b.CreateExtractElement(yuv, b.getInt32(2));
             // Only the two scales are inverted for the way back; weights and offsets are the same
             // in both calls.
             llvm::Value *rgb = b.CreateCall(toRgb, {y, u, v, constant(kr), constant(kg), constant(kb),
                                                     constant(1 / f1), constant(1 / f2), constant(s1), constant(s2)});
             // The output holds the converted colour in slots 0 to 2 and the round trip in slots 3
             // to 5, so a caller must provide six floats.
             for (uint32_t i = 0; i < 3; ++i) {
               b.CreateStore(b.CreateExtractElement(yuv, b.getInt32(i)), b.CreateConstGEP1_32(f32, probe->getArg(0), i));
               b.CreateStore(b.CreateExtractElement(rgb, b.getInt32(i)),
                             b.CreateConstGEP1_32(f32, probe->getArg(0), 3 + i));
             }
             b.CreateRetVoid();
           });
  auto run = reinterpret_cast<void (*)(float *, float, float, float)>(compile());
  ASSERT_NE(run, nullptr);
  const float colours[][3] = {{1, 0, 0}, {0.2f, 0.7f, 0.4f}, {0.9f, 0.9f, 0.1f}};
  for (const auto &c : colours) {
    float out[6] = {};
    run(out, c[0], c[1], c[2]);
    // For pure red the luma is 0.299, which gives about 0.3195 in the first slot, 0.5 * (0 -
    // 0.299) / 0.886 + 0.5 = 0.331 in the second and 0.5 * 0.701 / 0.701 + 0.5 = 1.0 in the third.
    // Checking these as well as the round trip catches two conversions that are wrong in matching
    // ways.
    float luma = kr * c[0] + kg * c[1] + kb * c[2];
    EXPECT_NEAR(out[0], f1 * luma + s1, 1e-5);
    EXPECT_NEAR(out[1], f2 * (c[2] - luma) / (1 - kb) + s2, 1e-5);
    EXPECT_NEAR(out[2], f2 * (c[0] - luma) / (1 - kr) + s2, 1e-5);
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_NEAR(out[3 + i], c[i], 1e-5) << "component " << i;
  }
}

// One helper record with its reference function and the closed range on which the two are
// compared. The reference works in double, so its own rounding is negligible beside the float
// helper's error.
struct MathCase {
  uint32_t id;
  double (*reference)(double);
  double low;
  double high;
};

// Domains stop short of the points where a formula cancels: asinh and
// atanh subtract nearly equal values near 0, acosh near 1.
const MathCase kMathCases[] = {
    {3, std::asin, -1.0, 1.0},    {4, std::acos, -1.0, 1.0},   {5, std::atan, -20.0, 20.0},
    {6, std::sinh, -4.0, 4.0},    {7, std::cosh, -4.0, 4.0},   {8, std::tanh, -4.0, 4.0},
    {9, std::asinh, 0.25, 20.0},  {10, std::acosh, 1.5, 20.0}, {11, std::atanh, 0.25, 0.9},
};

// Being parameterised, the test gets a new fixture for each record, and so a separate module and
// engine; this matters because compile() works once per fixture and the probe's name is fixed.
class HelperMath : public HelperJit, public ::testing::WithParamInterface<MathCase> {};

TEST_P(HelperMath, FollowsLibmOnItsDomain) {
  const MathCase &c = GetParam();
  llvm::Function *helper = load(c.id);
  ASSERT_NE(helper, nullptr);
  addUnaryProbe(helper);
  auto run = reinterpret_cast<float (*)(float)>(compile());
  ASSERT_NE(run, nullptr);
  const uint32_t steps = 64;
  // The loop includes its upper bound and so tests 65 points with both ends of the range. For the
  // inverse sine from -1 to 1, i = 32 gives exactly 0 and i = 64 gives 1.
  for (uint32_t i = 0; i <= steps; ++i) {
    double x = c.low + (c.high - c.low) * i / steps;
    double expected = c.reference(x);
    // Relative where the value is large (sinh and cosh grow fast).
    double tolerance = 1e-4 * std::max(1.0, std::fabs(expected));
    // For cosh at 4 the expected value is about 27.3, which allows an error of about 0.0027;
    // results below 1 in magnitude get a flat 1e-4.
    EXPECT_NEAR(run(float(x)), expected, tolerance) << builtinHelperRecord(c.id).columns[0].name << "(" << x << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(InverseTrigonometricAndHyperbolic, HelperMath, ::testing::ValuesIn(kMathCases));

//===-- The generator's lookups ---------------------------------------------===//

TEST(HelperLookup, SelectorParsesOncePerColumn) {
  EmittingGenerator generator;
  ASSERT_EQ(generator.status, 0u);
  llvm::Type *f32 = generator->types().floatType;
  llvm::Type *f16 = generator->types().halfType;
  ::testing::internal::CaptureStderr();
  // The selector picks the record and the type picks the column, so the same 14 yields different
  // functions for float and half. The repeated float request must find the function already in the
  // module.
  llvm::Function *first = generator->getHelperBySelector(14, f32);
  llvm::Function *second = generator->getHelperBySelector(14, f32);
  llvm::Function *half = generator->getHelperBySelector(14, f16);
  std::string errors = ::testing::internal::GetCapturedStderr();
  // A second parse of the same text would fail with a redefinition.
  EXPECT_EQ(errors, "");
  ASSERT_NE(first, nullptr);
  // Pointer equality is the real proof of reuse: a second copy would be another Function object
  // even if it did the same.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->getName(), "OGL.InvertY");
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->getName(), "OGL.InvertYHalf");
  // A selector without a helper answers null, so callers have to check the result before building
  // a call.
  EXPECT_EQ(generator->getHelperBySelector(24, f32), nullptr);
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

TEST(HelperLookup, OperationKindAndOperandTypeChooseTheHelper) {
  EmittingGenerator generator;
  ASSERT_EQ(generator.status, 0u);
  const LlvmTypeCache &t = generator->types();
  struct Case {
    uint32_t kind;
    llvm::Type *operand;
    const char *expected;
  };
  // Kind 46 shows the operand type choosing among separate functions, with i1 and the integer
  // widths having their own names beside the floating-point ones. The last two rows expect null:
  // kind 102 has no double variant, and kind 104 maps to no helper for float.
  const Case cases[] = {
      {46, t.i1Type, "EQ_SCALAR_B"},
      {46, t.i32Type, "EQ_SCALAR_I.32"},
      {46, t.i16Type, "EQ_SCALAR_I.16"},
      {46, t.doubleType, "EQ_SCALAR.double"},
      {46, t.halfType, "EQ_SCALAR.half"},
      {119, t.floatType, "DP4.float"},
      {101, t.halfType, "ACOS.half"},
      {103, t.floatType, "ATAN.float"},
      {151, t.floatType, "TANH.float"},
      {154, t.halfType, "ATANH.half"},
      {281, t.floatType, "conversionYUV2RGB.float"},
      {102, t.doubleType, nullptr},
      {104, t.floatType, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    ::testing::internal::CaptureStderr();
    llvm::Function *helper = generator->getHelperForOperation(c.kind, c.operand);
    // Checked before the null case is handled, so a pair without a helper must also stay silent:
    // null has to come from the lookup, not from a text that failed to parse.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    if (!c.expected) {
      EXPECT_EQ(helper, nullptr);
      continue;
    }
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->getName(), c.expected);
  }
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

} // namespace
} // namespace qa
