//===- core/glsl_fe/llvm_codegen/DoubleRounding.cpp - Rounding doubles ----===//
//
// The double-precision trunc, ceil, round-to-even and floor functions as
// IR texts, and the ShaderIrBuilder members that emit their calls and the
// intrinsic calls of the built-in operations.
//
// Doubles are rounded by integer operations on their bit pattern: a mask of
// the fraction bits is computed for each 32-bit half of the value from its
// exponent. Each text has a fixed layout, and so a fixed length: its lines
// are padded with spaces to 75 columns (the header of the trunc text to 69)
// and end in a newline, except the closing brace, which ends the text.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/ShaderIrBuilder.h"

#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>

#include <cstddef>
#include <cstring>

namespace qa {

namespace {

// Keeps the rounding functions as tables of IR lines, lays them out as fixed-length strings during
// compilation, and adds them to a stage module when first needed. linesFit and paddedLength check
// and size a table, and padLines writes it out through putLine. At run time callRounding passes
// the name and text of an operation to defineFunctionFromText, which parses the text once per
// module and returns the function to call. The other builder members fetch an intrinsic
// declaration and call it, or choose between that and the double-precision route.
constexpr size_t kLineWidth = 75;
constexpr const char kAttributeLine[] = "    alwaysinline nounwind readnone {";
constexpr const char kInstructionIndent[] = "  ";

/// The lines of one text: the header (padded to its own width), the
/// attribute line and the instructions (indented and padded to 75), then
/// the closing brace.
template <size_t Count> struct TextLines {
  const char *header;
  size_t headerWidth;
  // Count must match the strings given: too many do not compile, and too few leave null pointers
  // that break the compile-time length check.
  const char *instructions[Count];
};

constexpr size_t textLength(const char *text) {
  size_t n = 0;
  while (text[n])
    ++n;
  return n;
}

// putLine pads but never cuts, so an overlong line would break the computed length. With the
// two-space indent, an instruction has at most 73 characters.
template <size_t Count> constexpr bool linesFit(const TextLines<Count> &lines) {
  if (textLength(lines.header) > lines.headerWidth || textLength(kAttributeLine) > kLineWidth)
    return false;
  for (const char *instruction : lines.instructions)
    if (textLength(kInstructionIndent) + textLength(instruction) > kLineWidth)
      return false;
  return true;
}

// Header and newline, then the attribute line and Count instructions at 76 bytes each, then the
// brace. For trunc: 69 + 1 + 76 * 38 + 1 = 2959.
template <size_t Count> constexpr size_t paddedLength(const TextLines<Count> &lines) {
  return lines.headerWidth + 1 + (kLineWidth + 1) * (Count + 1) + 1;
}

// The extra byte stays zero, so the text is a C string whose end strlen can find.
template <size_t Size> struct PaddedText {
  char bytes[Size + 1] = {};
};

/// Appends \p indent, \p line, spaces up to \p width and a newline at
/// \p at; the position after them.
constexpr size_t putLine(char *out, size_t at, const char *indent, const char *line, size_t width) {
  size_t start = at;
  for (size_t i = 0; indent[i]; ++i)
    out[at++] = indent[i];
  for (size_t i = 0; line[i]; ++i)
    out[at++] = line[i];
  // The width covers the indent but not the newline: "ret double %33" has 14 characters, 16 with
  // its indent, and gets 59 spaces.
  while (at - start < width)
    out[at++] = ' ';
  out[at++] = '\n';
  return at;
}

// Callers name Size explicitly because the parameter is not a constant expression inside the
// function and could not size the return type there.
template <size_t Size, size_t Count> constexpr PaddedText<Size> padLines(const TextLines<Count> &lines) {
  PaddedText<Size> text;
  size_t at = putLine(text.bytes, 0, "", lines.header, lines.headerWidth);
  at = putLine(text.bytes, at, "", kAttributeLine, kLineWidth);
  for (const char *instruction : lines.instructions)
    at = putLine(text.bytes, at, kInstructionIndent, instruction, kLineWidth);
  text.bytes[at] = '}';
  return text;
}

// The exponent field e leaves 52 - (e - 1023) fraction bits to clear. %15 is the count for the low
// half, held to 0 to 32, and %17 for the high half, held to 0 to 20. A shift by 32 has no defined
// result in IR, so counts are masked with 31 and a full 32 selects a zero mask. With e under 1023
// only the sign bit is kept, giving a signed zero. From 2^52 on, and for infinities and NaNs, both
// masks are all ones and x comes back unchanged.
constexpr TextLines<37> kTruncLines = {
    "define double @__builtin_trunc_f64(double %x)",
    69,
    {
     "%1 = bitcast double %x to i64",
     "%2 = lshr i64 %1, 32",
     "%3 = trunc i64 %2 to i32",
     "%4 = lshr i64 %1, 52",
     "%5 = trunc i64 %4 to i32",
     "%6 = and i32 %5, 2047",
     "%7 = sub nsw i32 1023, %6",
     "%8 = add nsw i32 %7, 52",
     "%9 = add nsw i32 %7, 20",
     "%10 = icmp sgt i32 %8, 32",
     "%11 = select i1 %10, i32 32, i32 %8",
     "%12 = icmp sgt i32 %9, 20",
     "%13 = select i1 %12, i32 20, i32 %9",
     "%14 = icmp sgt i32 %11, 0",
     "%15 = select i1 %14, i32 %11, i32 0",
     "%16 = icmp sgt i32 %13, 0",
     "%17 = select i1 %16, i32 %13, i32 0",
     "%18 = and i32 %15, 31",
     "%19 = shl i32 -1, %18",
     "%20 = and i32 %17, 31",
     "%21 = shl i32 -1, %20",
     "%22 = icmp ne i32 %15, 32",
     "%23 = select i1 %22, i32 %19, i32 0",
     "%24 = icmp eq i32 %17, 32",
     "%25 = icmp ult i32 %6, 1023",
     "%or.cond = or i1 %25, %24",
     "%maskValHigh32bit.0 = select i1 %or.cond, i32 -2147483648, i32 %21",
     "%maskValLow32bit.0 = select i1 %or.cond, i32 0, i32 %23",
     "%26 = trunc i64 %1 to i32",
     "%27 = and i32 %maskValLow32bit.0, %26",
     "%28 = and i32 %maskValHigh32bit.0, %3",
     "%29 = zext i32 %28 to i64",
     "%30 = shl nuw i64 %29, 32",
     "%31 = zext i32 %27 to i64",
     "%32 = or i64 %30, %31",
     "%33 = bitcast i64 %32 to double",
     "ret double %33",
    }};

// Trunc, plus one when a positive value had fraction bits.
constexpr TextLines<48> kCeilLines = {
    "define double @__builtin_ceil_f64(double %x)",
    kLineWidth,
    {
     "%1 = bitcast double %x to i64",
     "%2 = lshr i64 %1, 32",
     "%3 = trunc i64 %2 to i32",
     "%4 = lshr i64 %1, 52",
     "%5 = trunc i64 %4 to i32",
     "%6 = and i32 %5, 2047",
     "%7 = sub nsw i32 1023, %6",
     "%8 = add nsw i32 %7, 52",
     "%9 = add nsw i32 %7, 20",
     "%10 = icmp sgt i32 %8, 32",
     "%11 = select i1 %10, i32 32, i32 %8",
     "%12 = icmp sgt i32 %9, 20",
     "%13 = select i1 %12, i32 20, i32 %9",
     "%14 = icmp sgt i32 %11, 0",
     "%15 = select i1 %14, i32 %11, i32 0",
     "%16 = icmp sgt i32 %13, 0",
     "%17 = select i1 %16, i32 %13, i32 0",
     "%18 = and i32 %15, 31",
     "%19 = shl i32 -1, %18",
     "%20 = and i32 %17, 31",
     "%21 = shl i32 -1, %20",
     "%22 = icmp ne i32 %15, 32",
     "%23 = select i1 %22, i32 %19, i32 0",
     "%24 = icmp eq i32 %17, 32",
     "%25 = icmp ult i32 %6, 1023",
     "%or.cond.i = or i1 %25, %24",
     "%maskValHigh32bit.0.i = select i1 %or.cond.i, i32 -2147483648, i32 %21",
     "%maskValLow32bit.0.i = select i1 %or.cond.i, i32 0, i32 %23",
     "%26 = trunc i64 %1 to i32",
     "%27 = and i32 %maskValLow32bit.0.i, %26",
     "%28 = and i32 %maskValHigh32bit.0.i, %3",
     "%29 = zext i32 %28 to i64",
     "%30 = shl nuw i64 %29, 32",
     "%31 = zext i32 %27 to i64",
     "%32 = or i64 %30, %31",
     "%33 = bitcast i64 %32 to double",
     "%34 = sub i64 %1, %32",
     "%35 = lshr i64 %34, 32",
     "%36 = or i64 %35, %34",
     "%37 = trunc i64 %36 to i32",
     "%38 = icmp eq i32 %37, 0",
     "%39 = ashr i64 %1, 31",
     "%40 = and i64 %39, -4607182418800017408",
     "%.op = add nsw i64 %40, 4607182418800017408",
     "%41 = bitcast i64 %.op to double",
     "%42 = select i1 %38, double 0.000000e+00, double %41",
     "%43 = fadd double %33, %42",
     "ret double %43",
    }};

// |x| + 0.5 truncated (values from 2^52 on are integers already), one less
// when that was a tie and the result is odd, with the sign of x.
constexpr TextLines<59> kRoundEvenLines = {
    "define double @__builtin_roundne_f64(double %x)",
    kLineWidth,
    {
     "%1 = bitcast double %x to i64",
     "%2 = and i64 %1, 9223372036854775807",
     "%3 = bitcast i64 %2 to double",
     "%4 = lshr i64 %2, 52",
     "%5 = trunc i64 %4 to i32",
     "%6 = icmp ult i32 %5, 1075",
     "%7 = zext i1 %6 to i32",
     "%8 = sitofp i32 %7 to double",
     "%9 = fmul double %8, 5.000000e-01",
     "%10 = fadd double %3, %9",
     "%11 = bitcast double %10 to i64",
     "%12 = lshr i64 %11, 32",
     "%13 = trunc i64 %12 to i32",
     "%14 = lshr i64 %11, 52",
     "%15 = trunc i64 %14 to i32",
     "%16 = and i32 %15, 2047",
     "%17 = sub nsw i32 1023, %16",
     "%18 = add nsw i32 %17, 52",
     "%19 = add nsw i32 %17, 20",
     "%20 = icmp sgt i32 %18, 32",
     "%21 = select i1 %20, i32 32, i32 %18",
     "%22 = icmp sgt i32 %19, 20",
     "%23 = select i1 %22, i32 20, i32 %19",
     "%24 = icmp sgt i32 %21, 0",
     "%25 = select i1 %24, i32 %21, i32 0",
     "%26 = icmp sgt i32 %23, 0",
     "%27 = select i1 %26, i32 %23, i32 0",
     "%28 = and i32 %25, 31",
     "%29 = shl i32 -1, %28",
     "%30 = and i32 %27, 31",
     "%31 = shl i32 -1, %30",
     "%32 = icmp ne i32 %25, 32",
     "%33 = select i1 %32, i32 %29, i32 0",
     "%34 = icmp eq i32 %27, 32",
     "%35 = icmp ult i32 %16, 1023",
     "%or.cond.i = or i1 %35, %34",
     "%maskValHigh32bit.0.i = select i1 %or.cond.i, i32 -2147483648, i32 %31",
     "%maskValLow32bit.0.i = select i1 %or.cond.i, i32 0, i32 %33",
     "%36 = trunc i64 %11 to i32",
     "%37 = and i32 %maskValLow32bit.0.i, %36",
     "%38 = and i32 %maskValHigh32bit.0.i, %13",
     "%39 = zext i32 %38 to i64",
     "%40 = shl nuw i64 %39, 32",
     "%41 = zext i32 %37 to i64",
     "%42 = or i64 %40, %41",
     "%43 = bitcast i64 %42 to double",
     "%44 = fptoui double %43 to i64",
     "%.tr = trunc i64 %44 to i32",
     "%45 = fsub double %43, %3",
     "%46 = fcmp oeq double %45, 5.000000e-01",
     "%47 = zext i1 %46 to i32",
     "%48 = and i32 %.tr, %47",
     "%49 = uitofp i32 %48 to double",
     "%50 = fsub double %43, %49",
     "%51 = and i64 %1, -9223372036854775808",
     "%52 = bitcast double %50 to i64",
     "%53 = or i64 %52, %51",
     "%54 = bitcast i64 %53 to double",
     "ret double %54",
    }};

// Trunc, plus -1.0 when a negative value had fraction bits and -0.0
// otherwise, which leaves every trunc result (signed zeros too) as it is.
constexpr TextLines<47> kFloorLines = {
    "define double @__builtin_floor_f64(double %x)",
    kLineWidth,
    {
     "%1 = bitcast double %x to i64",
     "%2 = lshr i64 %1, 32",
     "%3 = trunc i64 %2 to i32",
     "%4 = lshr i64 %1, 52",
     "%5 = trunc i64 %4 to i32",
     "%6 = and i32 %5, 2047",
     "%7 = sub nsw i32 1023, %6",
     "%8 = add nsw i32 %7, 52",
     "%9 = add nsw i32 %7, 20",
     "%10 = icmp sgt i32 %8, 32",
     "%11 = select i1 %10, i32 32, i32 %8",
     "%12 = icmp sgt i32 %9, 20",
     "%13 = select i1 %12, i32 20, i32 %9",
     "%14 = icmp sgt i32 %11, 0",
     "%15 = select i1 %14, i32 %11, i32 0",
     "%16 = icmp sgt i32 %13, 0",
     "%17 = select i1 %16, i32 %13, i32 0",
     "%18 = and i32 %15, 31",
     "%19 = shl i32 -1, %18",
     "%20 = and i32 %17, 31",
     "%21 = shl i32 -1, %20",
     "%22 = icmp ne i32 %15, 32",
     "%23 = select i1 %22, i32 %19, i32 0",
     "%24 = icmp eq i32 %17, 32",
     "%25 = icmp ult i32 %6, 1023",
     "%or.cond.i = or i1 %25, %24",
     "%maskValHigh32bit.0.i = select i1 %or.cond.i, i32 -2147483648, i32 %21",
     "%maskValLow32bit.0.i = select i1 %or.cond.i, i32 0, i32 %23",
     "%26 = trunc i64 %1 to i32",
     "%27 = and i32 %maskValLow32bit.0.i, %26",
     "%28 = and i32 %maskValHigh32bit.0.i, %3",
     "%29 = zext i32 %28 to i64",
     "%30 = shl nuw i64 %29, 32",
     "%31 = zext i32 %27 to i64",
     "%32 = or i64 %30, %31",
     "%33 = bitcast i64 %32 to double",
     "%34 = sub i64 %1, %32",
     "%35 = lshr i64 %34, 32",
     "%36 = or i64 %35, %34",
     "%37 = trunc i64 %36 to i32",
     "%38 = icmp eq i32 %37, 0",
     "%39 = ashr i64 %1, 63",
     "%40 = and i64 %39, -4616189618054758400",
     "%41 = bitcast i64 %40 to double",
     "%42 = select i1 %38, double -0.000000e+00, double %41",
     "%43 = fadd double %33, %42",
     "ret double %43",
    }};

static_assert(linesFit(kTruncLines) && linesFit(kCeilLines) && linesFit(kRoundEvenLines) && linesFit(kFloorLines),
              "every rounding text line fits its width");
// Each instruction added to or removed from a table changes its length by 76.
static_assert(paddedLength(kTruncLines) == 2959, "the trunc text is 2959 bytes");
static_assert(paddedLength(kCeilLines) == 3801, "the ceil text is 3801 bytes");
static_assert(paddedLength(kRoundEvenLines) == 4637, "the round-to-even text is 4637 bytes");
static_assert(paddedLength(kFloorLines) == 3725, "the floor text is 3725 bytes");

// For 2.5, e is 1024: the low count 51 is held to 32 and clears the low half; the high count is
// 19, so 0x40040000 is masked with 0xFFF80000 to 0x40000000, which is 2.0.
constexpr PaddedText<paddedLength(kTruncLines)> kTruncText = padLines<paddedLength(kTruncLines)>(kTruncLines);
// The bits cut off are x minus its truncation, taken as integers; the upper half is ORed into the
// lower so that a 32-bit compare sees them all. For a negative x the addend's constants cancel to
// 0.0, otherwise they leave the bits of 1.0. So 2.5 gives 2.0 + 1.0 = 3.0 and -2.5 gives -2.0 +
// 0.0 = -2.0.
constexpr PaddedText<paddedLength(kCeilLines)> kCeilText = padLines<paddedLength(kCeilLines)>(kCeilLines);
// 2.5 + 0.5 truncates to 3.0; 3.0 - 2.5 is exactly 0.5, a tie, and 3 is odd, so the result is 2.0.
// 3.5 gives 4.0, a tie but even, and stays. The sign is ORed back last, so -0.25 gives -0.0. From
// exponent field 1075 on no 0.5 is added, since the sum could round to another integer.
constexpr PaddedText<paddedLength(kRoundEvenLines)> kRoundEvenText =
    padLines<paddedLength(kRoundEvenLines)>(kRoundEvenLines);
// The shift by 63 turns the sign into all ones or zero, so the AND leaves -1.0 or 0.0: -2.5 gives
// -2.0 - 1.0 = -3.0. A whole value adds -0.0 because -0.0 + 0.0 would be 0.0 and lose the sign.
constexpr PaddedText<paddedLength(kFloorLines)> kFloorText = padLines<paddedLength(kFloorLines)>(kFloorLines);

} // namespace

// Each name must match the define line of its text, because defineFunctionFromText looks the
// function up by name before and after the parse.
const char *doubleRoundingName(DoubleRounding which) {
  switch (which) {
  case DoubleRounding::Trunc:
    return "__builtin_trunc_f64";
  case DoubleRounding::Ceil:
    return "__builtin_ceil_f64";
  case DoubleRounding::RoundEven:
    return "__builtin_roundne_f64";
  case DoubleRounding::Floor:
    return "__builtin_floor_f64";
  }
  return nullptr;
}

// The texts have static storage, so the caller frees nothing.
const char *doubleRoundingText(DoubleRounding which) {
  switch (which) {
  case DoubleRounding::Trunc:
    return kTruncText.bytes;
  case DoubleRounding::Ceil:
    return kCeilText.bytes;
  case DoubleRounding::RoundEven:
    return kRoundEvenText.bytes;
  case DoubleRounding::Floor:
    return kFloorText.bytes;
  }
  return nullptr;
}

llvm::Function *defineFunctionFromText(llvm::Module &module, const char *name, const char *text) {
  // Parsing the same text again would redefine the function and fail, so one already present is
  // returned first.
  if (llvm::Function *present = module.getFunction(name))
    return present;
  llvm::MemoryBufferRef buffer(llvm::StringRef(text, std::strlen(text)), "<string>");
  llvm::SMDiagnostic diagnostic;
  bool failed = llvm::parseAssemblyInto(buffer, &module, nullptr, diagnostic);
  llvm::Function *defined = module.getFunction(name);
  if (!failed && diagnostic.getMessage().empty() && defined && !defined->isDeclaration())
    return defined;
  // What a failed parse left of the function is never called; removing it
  // keeps the stage module sound.
  if (defined && defined->use_empty())
    defined->eraseFromParent();
  return nullptr;
}

// The first argument's type selects the overload, so arguments must not be empty.
llvm::Value *ShaderIrBuilder::callLlvm(llvm::Intrinsic::ID id, llvm::ArrayRef<llvm::Value *> arguments) {
  llvm::Function *declaration = llvm::Intrinsic::getDeclaration(&module(), id, {arguments[0]->getType()});
  return b.CreateCall(declaration, arguments);
}

// Null means that no declaration was found for the id and types, and that no call was emitted; the
// max, min and gradient members pass it on.
llvm::Value *ShaderIrBuilder::callOrv(int32_t id, llvm::ArrayRef<llvm::Type *> overloads,
                                      llvm::ArrayRef<llvm::Value *> arguments) {
  llvm::Function *declaration = getOrvIntrinsicDeclaration(module(), id, overloads);
  if (!declaration)
    return nullptr;
  return b.CreateCall(declaration, arguments);
}

llvm::Value *ShaderIrBuilder::createOrvMax(llvm::Value *a, llvm::Value *other) {
  return callOrv(kOrvMax, {a->getType()}, {a, other});
}

llvm::Value *ShaderIrBuilder::createOrvMin(llvm::Value *a, llvm::Value *other) {
  return callOrv(kOrvMin, {a->getType()}, {a, other});
}

llvm::Value *ShaderIrBuilder::createGradientX(llvm::Value *x) { return callOrv(kOrvGradientX, {x->getType()}, {x}); }
llvm::Value *ShaderIrBuilder::createGradientY(llvm::Value *x) { return callOrv(kOrvGradientY, {x->getType()}, {x}); }
// The fine gradients pass no overload type, so their declaration does not depend on the type of x.
llvm::Value *ShaderIrBuilder::createGradientXFine(llvm::Value *x) { return callOrv(kOrvGradientXFine, {}, {x}); }
llvm::Value *ShaderIrBuilder::createGradientYFine(llvm::Value *x) { return callOrv(kOrvGradientYFine, {}, {x}); }

// isDoubleTy holds for a scalar double only; a vector of doubles takes the LLVM intrinsic.
llvm::Value *ShaderIrBuilder::createTrunc(llvm::Value *x) {
  return x->getType()->isDoubleTy() ? callTruncF64(x) : callLlvm(llvm::Intrinsic::trunc, x);
}

llvm::Value *ShaderIrBuilder::createFloor(llvm::Value *x) {
  return x->getType()->isDoubleTy() ? callFloorF64(x) : callLlvm(llvm::Intrinsic::floor, x);
}

// The first use in a module parses the text and later ones find the function there. Null means
// that it could not be defined and no call was emitted.
llvm::Value *ShaderIrBuilder::callRounding(DoubleRounding which, llvm::Value *x) {
  llvm::Function *function = defineFunctionFromText(module(), doubleRoundingName(which), doubleRoundingText(which));
  if (!function)
    return nullptr;
  return b.CreateCall(function, {x});
}

} // namespace qa
