//===- core/glsl_fe/llvm_codegen/BuiltinHelperIr.cpp - Helper IR texts ----===//
//
// The texts and records of BuiltinHelperIr.h. A text written once for
// several scalar types is a macro of the type; the name suffix of such a
// helper is the type's own name. Floating constants stand in LLVM's
// hexadecimal double notation; every one is exact in the type it is used in.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/BuiltinHelperIr.h"

namespace qa {

namespace {

//===-- Reductions --------------------------------------------------------===//

#define QA_HELPER_PARAMS8(T)                                                                                       \
  "(" T " %x1, " T " %y1, " T " %z1, " T " %w1, " T " %x2, " T " %y2, " T " %z2, " T " %w2)"

// Dot product of two four-component vectors passed as eight scalars, the whole first vector before
// the second. T is a quoted literal, spliced in by string literal concatenation. The products are
// added in the order x, y, z, w; without fast-math flags LLVM must keep that order, and another
// one could round differently. For (1, 2, 3, 4) and (5, 6, 7, 8) the running sum goes 5, 17, 38,
// 70. Private linkage lets modules that are later linked together hold their own copies without a
// symbol clash.
#define QA_DP4_TEXT(T)                                                                                             \
  "define private " T " @DP4." T QA_HELPER_PARAMS8(T) " alwaysinline {\n"                                          \
  "entry:\n"                                                                                                       \
  "  %x = fmul " T " %x1, %x2\n"                                                                                   \
  "  %y = fmul " T " %y1, %y2\n"                                                                                   \
  "  %z = fmul " T " %z1, %z2\n"                                                                                   \
  "  %w = fmul " T " %w1, %w2\n"                                                                                   \
  "  %xy = fadd " T " %x, %y\n"                                                                                    \
  "  %xyz = fadd " T " %xy, %z\n"                                                                                  \
  "  %xyzw = fadd " T " %xyz, %w\n"                                                                                \
  "  ret " T " %xyzw\n"                                                                                            \
  "}\n"

// Shared body of the equality helpers. COMPARE holds the instruction with its predicate, such as
// "fcmp oeq", and T the operand type, so one text serves floating and integer operands. The four
// i1 results are joined by plain ands without a branch: the comparisons are evaluated even when
// the first one already fails, and the inlined code adds no control flow to the caller. A caller
// of the macro supplies the define line, the opening brace and parameters named as in
// QA_HELPER_PARAMS8.
#define QA_EQ4_BODY(T, COMPARE)                                                                                    \
  "entry:\n"                                                                                                       \
  "  %ex = " COMPARE " " T " %x1, %x2\n"                                                                           \
  "  %ey = " COMPARE " " T " %y1, %y2\n"                                                                           \
  "  %ez = " COMPARE " " T " %z1, %z2\n"                                                                           \
  "  %ew = " COMPARE " " T " %w1, %w2\n"                                                                           \
  "  %exy = and i1 %ex, %ey\n"                                                                                     \
  "  %exyz = and i1 %exy, %ez\n"                                                                                   \
  "  %exyzw = and i1 %exyz, %ew\n"                                                                                 \
  "  ret i1 %exyzw\n"                                                                                              \
  "}\n"

// The ordered predicate oeq is false as soon as one operand is NaN, so a vector with a NaN
// component is not equal even to itself, while +0.0 and -0.0 compare equal. A bitwise comparison
// would give the opposite answer in both cases.
#define QA_EQ_SCALAR_TEXT(T)                                                                                       \
  "define private i1 @EQ_SCALAR." T QA_HELPER_PARAMS8(T) " alwaysinline {\n" QA_EQ4_BODY(T, "fcmp oeq")

// Takes the full function name apart from the type, because these names do not end in the LLVM
// type: i32 goes with EQ_SCALAR_I.32, i16 with EQ_SCALAR_I.16 and i1 with EQ_SCALAR_B. Equality on
// integers does not depend on the sign, so signed and unsigned operands can share one text.
#define QA_EQ_SCALAR_I_TEXT(NAME, T)                                                                               \
  "define private i1 @" NAME QA_HELPER_PARAMS8(T) " alwaysinline {\n" QA_EQ4_BODY(T, "icmp eq")

//===-- Inverse trigonometric functions -----------------------------------===//

// a = |x| by the sign select; p = ((c3 a + c2) a + c1) a + c0.
#define QA_ASIN_POLYNOMIAL(T, C3, C2, C1, C0)                                                                      \
  "  %nonneg = fcmp oge " T " %x, 0.0\n"                                                                           \
  "  %cond = select i1 %nonneg, " T " 1.0, " T " -1.0\n"                                                           \
  "  %a = fmul " T " %cond, %x\n"                                                                                  \
  "  %p0 = fmul " T " %a, " C3 "\n"                                                                                \
  "  %p1 = fadd " T " %p0, " C2 "\n"                                                                               \
  "  %p2 = fmul " T " %a, %p1\n"                                                                                   \
  "  %p3 = fadd " T " %p2, " C1 "\n"                                                                               \
  "  %p4 = fmul " T " %a, %p3\n"                                                                                   \
  "  %p = fadd " T " %p4, " C0 "\n"                                                                                \
  "  %oneMinusA = fsub " T " 1.0, %a\n"

// Computes asin(x) as sign * (pi/2 - p(a) * sqrt(1 - a)) with a = |x| and leaves it in %asin. The
// polynomial only has to fit a in [0, 1]; %cond, either 1.0 or -1.0, carries the sign back at the
// end. At x = 1 the root is 0 and the result is exactly the constant of the subtraction, at x = -1
// its negative. For |x| > 1 the root is taken of a negative number and the result is NaN. The body
// uses fixed SSA names, so it can appear only once in a function.
#define QA_ASIN_FLOAT_BODY                                                                                         \
  QA_ASIN_POLYNOMIAL("float", "0xBF932DC600000000", "0x3FB302C4E0000000", "0xBFCB269080000000",                    \
                     "0x3FF921B480000000")                                                                         \
  "  %s = call float @llvm.sqrt.f32(float %oneMinusA)\n"                                                           \
  "  %ps = fmul float %p, %s\n"                                                                                    \
  "  %r = fsub float 0x3FF921FB60000000, %ps\n"                                                                    \
  "  %asin = fmul float %cond, %r\n"

// The polynomial stays in half; only the square root is taken in float.
#define QA_ASIN_HALF_BODY                                                                                          \
  QA_ASIN_POLYNOMIAL("half", "0xBF932C0000000000", "0x3FB3000000000000", "0xBFCB240000000000",                     \
                     "0x3FF9200000000000")                                                                         \
  "  %wide = fpext half %oneMinusA to float\n"                                                                     \
  "  %sqrtWide = call float @llvm.sqrt.f32(float %wide)\n"                                                         \
  "  %s = fptrunc float %sqrtWide to half\n"                                                                       \
  "  %ps = fmul half %p, %s\n"                                                                                     \
  "  %r = fsub half 0x3FF9200000000000, %ps\n"                                                                     \
  "  %asin = fmul half %cond, %r\n"

// The body macro ends by setting %asin, which this text returns; renaming that value in the macro
// breaks this function and ACOS.float alike. The text calls llvm.sqrt.f32 without declaring it,
// and the record of the helper lists the intrinsic as kSqrt.
constexpr const char kAsinFloat[] = "define private float @ASIN.float(float %x) alwaysinline {\n"
                                    "entry:\n" QA_ASIN_FLOAT_BODY "  ret float %asin\n"
                                    "}\n";
// Uses the f32 square root like the float form, so both columns of the record rely on the same
// overload of the intrinsic. In half, the last polynomial coefficient and the constant of the
// final subtraction are the same value, so asin(0) comes out as exactly 0: the polynomial gives
// that constant, the root is 1, and the two cancel.
constexpr const char kAsinHalf[] = "define private half @ASIN.half(half %x) alwaysinline {\n"
                                   "entry:\n" QA_ASIN_HALF_BODY "  ret half %asin\n"
                                   "}\n";
// Uses the identity acos(x) = pi/2 - asin(x) on the complete asin body instead of a polynomial of
// its own. At x = 1 the two constants cancel to 0; at x = -1 the subtraction of a negative asin
// doubles the constant, giving pi. The constant here must stay identical to the one inside
// QA_ASIN_FLOAT_BODY, or acos(1) is no longer exactly 0.
constexpr const char kAcosFloat[] = "define private float @ACOS.float(float %x) alwaysinline {\n"
                                    "entry:\n" QA_ASIN_FLOAT_BODY
                                    "  %acos = fsub float 0x3FF921FB60000000, %asin\n"
                                    "  ret float %acos\n"
                                    "}\n";
// Repeats the float scheme with the half constant, and the final subtraction is also done in half.
// The constant has to match the one in QA_ASIN_HALF_BODY for acos(1) to be exactly 0.
constexpr const char kAcosHalf[] = "define private half @ACOS.half(half %x) alwaysinline {\n"
                                   "entry:\n" QA_ASIN_HALF_BODY "  %acos = fsub half 0x3FF9200000000000, %asin\n"
                                   "  ret half %acos\n"
                                   "}\n";

// atan of the float value X, result %atan; the argument is folded into
// [0, 1] by the reciprocal and the rational approximation mirrored back.
#define QA_ATAN_FLOAT_BODY(X)                                                                                      \
  "  %a = call float @llvm.fabs.f32(float " X ")\n"                                                                \
  "  %big = fcmp ogt float %a, 1.0\n"                                                                              \
  "  %inverse = fdiv float 1.0, %a\n"                                                                              \
  "  %t = select i1 %big, float %inverse, float %a\n"                                                              \
  "  %q = fmul float %t, %t\n"                                                                                     \
  "  %n0 = fmul float %q, 0xBFEA58FD40000000\n"                                                                    \
  "  %n1 = fadd float %n0, 0xC016B31060000000\n"                                                                   \
  "  %n2 = fmul float %q, %n1\n"                                                                                   \
  "  %n3 = fadd float %n2, 0xC01A4320E0000000\n"                                                                   \
  "  %n = fmul float %q, %n3\n"                                                                                    \
  "  %d0 = fadd float %q, 0x4026ABB800000000\n"                                                                    \
  "  %d1 = fmul float %q, %d0\n"                                                                                   \
  "  %d2 = fadd float %d1, 0x403CD7AC00000000\n"                                                                   \
  "  %d3 = fmul float %q, %d2\n"                                                                                   \
  "  %d = fadd float %d3, 0x4033B25900000000\n"                                                                    \
  "  %reciprocal = fdiv float 1.0, %d\n"                                                                           \
  "  %tn = fmul float %t, %n\n"                                                                                    \
  "  %correction = fmul float %reciprocal, %tn\n"                                                                  \
  "  %r0 = fadd float %t, %correction\n"                                                                           \
  "  %mirrored = fsub float 0x3FF921FB60000000, %r0\n"                                                             \
  "  %r = select i1 %big, float %mirrored, float %r0\n"                                                            \
  "  %nonneg = fcmp oge float " X ", 0.0\n"                                                                        \
  "  %magnitude = call float @llvm.fabs.f32(float %r)\n"                                                           \
  "  %negative = fsub float 0.0, %magnitude\n"                                                                     \
  "  %atan = select i1 %nonneg, float %r, float %negative\n"

// The argument is pasted into the body as text, here "%x". For x = 1 no folding takes place: t and
// q are 1, the numerator is about -13.064 and the denominator about 60.875, so r0 is 1 - 0.2146 =
// 0.7854, which is pi/4. For infinity the reciprocal is 0, r0 is 0 and the mirrored value is the
// whole constant, pi/2. For x = 0 the reciprocal is infinite, but the select drops it. The
// denominator cannot be 0, since q is not negative and the added constants are positive.
constexpr const char kAtanFloat[] = "define float @ATAN.float(float %x) alwaysinline {\n"
                                    "entry:\n" QA_ATAN_FLOAT_BODY("%x") "  ret float %atan\n"
                                    "}\n";
// Runs the whole float computation on the widened argument and rounds to half once at the end. The
// body is given "%xf" here, since its instructions are all typed float and would not accept the
// half value %x.
constexpr const char kAtanHalf[] = "define half @ATAN.half(half %x) alwaysinline {\n"
                                   "entry:\n"
                                   "  %xf = fpext half %x to float\n" QA_ATAN_FLOAT_BODY("%xf")
                                   "  %result = fptrunc float %atan to half\n"
                                   "  ret half %result\n"
                                   "}\n";

//===-- Hyperbolic functions ----------------------------------------------===//

#define QA_LOG2E_FLOAT "0x3FF7154760000000"
// Turns a base-2 logarithm into a natural one: ln(v) = log2(v) * ln(2). LLVM writes float
// constants with the 64 bits of a double but accepts only values that float can hold exactly, so
// the low 29 bits have to be zero. A constant copied over from a double text would be rejected
// when the IR is parsed.
#define QA_LN2_FLOAT "0x3FE62E4300000000"
// Factor for the double texts only. Its low bits are set, so it cannot stand in a float
// instruction; the macros therefore take the constant as a parameter next to T and S instead of
// fixing one value for all types.
#define QA_LOG2E_DOUBLE "0x3FF7154764EE6C2F"
#define QA_LN2_DOUBLE "0x3FE62E42FEFA3BDC"

// e1 = exp2(X log2(e)), e2 = exp2(-X log2(e)) in T with intrinsics of
// suffix S.
#define QA_EXP_PAIR(T, S, X, LOG2E)                                                                                \
  "  %m = fmul " T " " X ", " LOG2E "\n"                                                                           \
  "  %e1 = call " T " @llvm.exp2." S "(" T " %m)\n"                                                                \
  "  %negm = fsub " T " 0.0, %m\n"                                                                                 \
  "  %e2 = call " T " @llvm.exp2." S "(" T " %negm)\n"

// sinh(x) = (e^x - e^-x) / 2, with both powers taken from QA_EXP_PAIR. That macro rewrites e^x as
// exp2(x * log2(e)), so only the exp2 intrinsic is needed. For x = 0 both powers are 1 and the
// result is 0. The macro defines %r, the name the function wrappers return or truncate.
#define QA_SINH_BODY(T, S, X, LOG2E)                                                                               \
  QA_EXP_PAIR(T, S, X, LOG2E)                                                                                      \
  "  %difference = fsub " T " %e1, %e2\n"                                                                          \
  "  %r = fdiv " T " %difference, 2.0\n"
// cosh(x) = (e^x + e^-x) / 2. It differs from the sinh body only in the addition; for x = 0 the
// sum is 2 and the result 1. Swapping the sign of x swaps %e1 and %e2 and leaves the sum as it is,
// so the result is even in x.
#define QA_COSH_BODY(T, S, X, LOG2E)                                                                               \
  QA_EXP_PAIR(T, S, X, LOG2E)                                                                                      \
  "  %sum = fadd " T " %e1, %e2\n"                                                                                 \
  "  %r = fdiv " T " %sum, 2.0\n"
// Forms sinh and cosh from a single pair of exponentials and divides them, so exp2 is called twice
// and not four times. Sinh and cosh cannot be spliced in through their own macros, because both
// would define %m, %e1, %e2 and %r again, and an SSA name may be defined only once in a function.
#define QA_TANH_BODY(T, S, X, LOG2E)                                                                               \
  QA_EXP_PAIR(T, S, X, LOG2E)                                                                                      \
  "  %difference = fsub " T " %e1, %e2\n"                                                                          \
  "  %sinh = fdiv " T " %difference, 2.0\n"                                                                        \
  "  %sum = fadd " T " %e1, %e2\n"                                                                                 \
  "  %cosh = fdiv " T " %sum, 2.0\n"                                                                               \
  "  %r = fdiv " T " %sinh, %cosh\n"
// Divides the difference by the sum directly: the two halvings of sinh and cosh cancel in the
// quotient. The work is done in float because the exponentials leave the range of half early. For
// x = 12 the first power is about 162755, above the largest finite half of 65504, yet the quotient
// is close to 1 and fits. The argument name %xf is fixed, so this body belongs inside
// QA_HALF_VIA_FLOAT_TEXT, which defines it.
#define QA_TANH_HALF_BODY                                                                                          \
  QA_EXP_PAIR("float", "f32", "%xf", QA_LOG2E_FLOAT)                                                               \
  "  %difference = fsub float %e1, %e2\n"                                                                          \
  "  %sum = fadd float %e1, %e2\n"                                                                                 \
  "  %r = fdiv float %difference, %sum\n"
// asinh(x) = ln(x + sqrt(x * x + 1)), with the natural logarithm built from log2 and the constant
// LN2. The added 1 keeps the root real for every finite x. For x = 0 the root and the sum are 1,
// the logarithm is 0 and so is the result. The half form passes a float X, which matters for the
// square: 300 * 300 = 90000 does not fit in half.
#define QA_ASINH_BODY(T, S, X, LN2)                                                                                \
  "  %square = fmul " T " " X ", " X "\n"                                                                          \
  "  %squarePlusOne = fadd " T " %square, 1.0\n"                                                                   \
  "  %root = call " T " @llvm.sqrt." S "(" T " %squarePlusOne)\n"                                                  \
  "  %sum = fadd " T " " X ", %root\n"                                                                             \
  "  %log = call " T " @llvm.log2." S "(" T " %sum)\n"                                                             \
  "  %r = fmul " T " %log, " LN2 "\n"
// acosh(x) = ln(x + sqrt(x + 1) * sqrt(x - 1)). With two roots the square of x is not formed, so
// it cannot overflow for a large argument. The domain starts at 1, where the second root is 0, the
// sum 1 and the result 0. Below 1 the second root is NaN and so is the result. That also holds for
// x = -2, where sqrt(x * x - 1) would be a real number and would hide the domain error.
#define QA_ACOSH_BODY(T, S, X, LN2)                                                                                \
  "  %plusOne = fadd " T " " X ", 1.0\n"                                                                           \
  "  %minusOne = fsub " T " " X ", 1.0\n"                                                                          \
  "  %root1 = call " T " @llvm.sqrt." S "(" T " %plusOne)\n"                                                       \
  "  %root2 = call " T " @llvm.sqrt." S "(" T " %minusOne)\n"                                                      \
  "  %product = fmul " T " %root1, %root2\n"                                                                       \
  "  %sum = fadd " T " " X ", %product\n"                                                                          \
  "  %log = call " T " @llvm.log2." S "(" T " %sum)\n"                                                             \
  "  %r = fmul " T " %log, " LN2 "\n"
// Q is the quotient (1 + x) / (1 - x), already in T.
#define QA_ATANH_TAIL(T, S, Q, LN2)                                                                                \
  "  %log = call " T " @llvm.log2." S "(" T " " Q ")\n"                                                            \
  "  %ln = fmul " T " %log, " LN2 "\n"                                                                             \
  "  %r = fdiv " T " %ln, 2.0\n"
// atanh(x) = ln((1 + x) / (1 - x)) / 2. For x = 0.5 the quotient is 1.5 / 0.5 = 3 and the result
// about 0.549. At x = 1 the division by zero gives infinity, which passes through the logarithm;
// at x = -1 the quotient is 0 and the result minus infinity. Beyond those ends the quotient is
// negative and the logarithm NaN. The tail is a macro of its own so that the half form can form
// the quotient in half and still share the rest.
#define QA_ATANH_BODY(T, S, X, LN2)                                                                                \
  "  %numerator = fadd " T " 1.0, " X "\n"                                                                         \
  "  %denominator = fsub " T " 1.0, " X "\n"                                                                       \
  "  %quotient = fdiv " T " %numerator, %denominator\n" QA_ATANH_TAIL(T, S, "%quotient", LN2)

// Wraps a body into a complete function called NAME.T. The body must read its argument as %x and
// leave its result in %r, both of type T. The generated name has to agree with the name given in
// the matching QA_COLUMN entry; nothing in this code checks that the two are equal.
#define QA_UNARY_TEXT(NAME, T, BODY)                                                                               \
  "define " T " @" NAME "." T "(" T " %x) alwaysinline {\n"                                                        \
  "entry:\n" BODY "  ret " T " %r\n"                                                                               \
  "}\n"
// A half helper computed in float from the widened argument %xf.
#define QA_HALF_VIA_FLOAT_TEXT(NAME, BODY)                                                                         \
  "define half @" NAME ".half(half %x) alwaysinline {\n"                                                           \
  "entry:\n"                                                                                                       \
  "  %xf = fpext half %x to float\n" BODY "  %result = fptrunc float %r to half\n"                                 \
  "  ret half %result\n"                                                                                           \
  "}\n"

// Expands to three initialisers separated by commas, in the order float, half, double, so the
// arrays built from it have indices 0, 1 and 2 in the column order of the records. BODY is the
// name of a macro with the parameters (T, S, X, constant). The half entry instantiates it as float
// code on %xf, so intermediate values have float range and are rounded to half once. A body whose
// half form differs from the float one cannot use this macro.
#define QA_HYPERBOLIC_TEXTS(NAME, BODY, ARGUMENT_CONSTANT_FLOAT, ARGUMENT_CONSTANT_DOUBLE)                         \
  QA_UNARY_TEXT(NAME, "float", BODY("float", "f32", "%x", ARGUMENT_CONSTANT_FLOAT)),                               \
      QA_HALF_VIA_FLOAT_TEXT(NAME, BODY("float", "f32", "%xf", ARGUMENT_CONSTANT_FLOAT)),                          \
      QA_UNARY_TEXT(NAME, "double", BODY("double", "f64", "%x", ARGUMENT_CONSTANT_DOUBLE))

// The constant converts the argument before exp2, hence log2(e). The inverse functions below pass
// ln(2) in the same place, because there it scales the output of log2. Mixing the two up would
// still produce valid IR, only with wrong numbers.
constexpr const char *kSinhTexts[] = {QA_HYPERBOLIC_TEXTS("SINH", QA_SINH_BODY, QA_LOG2E_FLOAT, QA_LOG2E_DOUBLE)};
// Built like the sinh texts from the same pair of constants; the records pick the entries by the
// fixed indices 0, 1 and 2.
constexpr const char *kCoshTexts[] = {QA_HYPERBOLIC_TEXTS("COSH", QA_COSH_BODY, QA_LOG2E_FLOAT, QA_LOG2E_DOUBLE)};
// Takes the ln(2) constants, since the body ends with a log2 whose result has to be scaled to a
// natural logarithm. Its record lists both kLog2 and kSqrt, the two intrinsics the body calls.
constexpr const char *kAsinhTexts[] = {QA_HYPERBOLIC_TEXTS("ASINH", QA_ASINH_BODY, QA_LN2_FLOAT, QA_LN2_DOUBLE)};
// Calls the square root twice and log2 once in each text. The record lists the kinds of intrinsic,
// not the number of calls, so kSqrt stands there a single time.
constexpr const char *kAcoshTexts[] = {QA_HYPERBOLIC_TEXTS("ACOSH", QA_ACOSH_BODY, QA_LN2_FLOAT, QA_LN2_DOUBLE)};
// Spelled out by hand because the half entry uses a body of its own, which QA_HYPERBOLIC_TEXTS
// cannot express. The order float, half, double must be kept, as the records refer to the entries
// by index.
constexpr const char *kTanhTexts[] = {
    QA_UNARY_TEXT("TANH", "float", QA_TANH_BODY("float", "f32", "%x", QA_LOG2E_FLOAT)),
    QA_HALF_VIA_FLOAT_TEXT("TANH", QA_TANH_HALF_BODY),
    QA_UNARY_TEXT("TANH", "double", QA_TANH_BODY("double", "f64", "%x", QA_LOG2E_DOUBLE))};
// The half form takes the quotient in half and only the logarithm in float.
constexpr const char *kAtanhTexts[] = {
    QA_UNARY_TEXT("ATANH", "float", QA_ATANH_BODY("float", "f32", "%x", QA_LN2_FLOAT)),
    "define half @ATANH.half(half %x) alwaysinline {\n"
    "entry:\n"
    "  %numerator = fadd half 1.0, %x\n"
    "  %denominator = fsub half 1.0, %x\n"
    "  %quotientHalf = fdiv half %numerator, %denominator\n"
    "  %quotient = fpext half %quotientHalf to float\n" QA_ATANH_TAIL("float", "f32", "%quotient", QA_LN2_FLOAT)
    "  %result = fptrunc float %r to half\n"
    "  ret half %result\n"
    "}\n",
    QA_UNARY_TEXT("ATANH", "double", QA_ATANH_BODY("double", "f64", "%x", QA_LN2_DOUBLE))};

//===-- System values -----------------------------------------------------===//

#define QA_SYSTEM_VALUE(RESULT, SELECTOR)                                                                          \
  "  " RESULT " = call float @orvx.OrvISA.DCL.SystemValue.f32(i32 " SELECTOR ")\n"
// For system values that are integers. The intrinsic is used in its f32 form and returns the
// integer's bits as a float; the bitcast reinterprets them unchanged, whereas fptosi would convert
// the meaningless float value. With RESULT "%group" the text defines %groupBits as a float and
// then %group as i32. RESULT must be a quoted name, because "Bits" is joined to it as a string.
#define QA_SYSTEM_VALUE_BITS(RESULT, SELECTOR)                                                                     \
  QA_SYSTEM_VALUE(RESULT "Bits", SELECTOR) "  " RESULT " = bitcast float " RESULT "Bits to i32\n"

// The system value is returned as it is read. Selectors are passed as text and become an i32
// constant operand of the intrinsic call.
constexpr const char kFragCoordX[] = "define float @OGL.fragCoordX() alwaysinline {\n"
                                     "entry:\n" QA_SYSTEM_VALUE("%x", "0") "  ret float %x\n"
                                     "}\n";
// Unlike the x coordinate, this one does not come from a system value read in the text: the
// wrapper forwards to @OGL.NOS.fragCoordY, which is only declared here. Its body has to be
// supplied elsewhere before the code can run. Shader code that calls the wrapper stays the same
// whatever that body does.
constexpr const char kFragCoordY[] = "declare float @OGL.NOS.fragCoordY()\n"
                                     "define float @OGL.fragCoordY() alwaysinline {\n"
                                     "entry:\n"
                                     "  %y = call float @OGL.NOS.fragCoordY()\n"
                                     "  ret float %y\n"
                                     "}\n";
// System value 3 is taken as a reciprocal and inverted, so the function returns 1 / value: a value
// of 0.25 gives 4.0. A value of 0 gives infinity, as LLVM's fdiv follows IEEE rules and does not
// trap.
constexpr const char kFragCoordW[] = "define float @OGL.fragCoordW() alwaysinline {\n"
                                     "entry:\n" QA_SYSTEM_VALUE("%inverseW", "3")
                                     "  %w = fdiv float 1.0, %inverseW\n"
                                     "  ret float %w\n"
                                     "}\n";
// The facing is carried by the sign of a float. Zero counts as front facing, because the
// comparison is greater or equal, and so does -0.0, which compares equal to 0.0. The predicate is
// ordered, so NaN gives false.
constexpr const char kFrontFacing[] = "define i1 @OGL.frontFacing() alwaysinline {\n"
                                      "entry:\n" QA_SYSTEM_VALUE("%facing", "4")
                                      "  %front = fcmp oge float %facing, 0.0\n"
                                      "  ret i1 %front\n"
                                      "}\n";

// Global thread index along one axis: group index * group size + index inside the group. For group
// 2, size 8 and local index 3 the result is 2 * 8 + 3 = 19. The group size is a parameter, as only
// the two indices are read as system values. AXIS goes into the function name and the parameter
// name; GROUP and LOCAL are the selectors, 14 to 16 for the group and 17 to 19 for the local index
// in the records. The arithmetic is plain i32 and wraps on overflow.
#define QA_THREAD_ID_TEXT(AXIS, GROUP, LOCAL)                                                                      \
  "define i32 @OGL.threadId" AXIS "(i32 %threadGroupSize" AXIS ") alwaysinline {\n"                                \
  "entry:\n" QA_SYSTEM_VALUE_BITS("%group", GROUP) QA_SYSTEM_VALUE_BITS("%local", LOCAL)                           \
  "  %base = mul i32 %group, %threadGroupSize" AXIS "\n"                                                           \
  "  %id = add i32 %base, %local\n"                                                                                \
  "  ret i32 %id\n"                                                                                                \
  "}\n"

// Numbers the threads of a group with x running fastest and z slowest: z * sizeY * sizeX + y *
// sizeX + x. For a group of 4 x 3 x 2 and the thread (1, 2, 1) this gives 12 + 8 + 1 = 21, in a
// range from 0 to 23. The selectors 17, 18 and 19 are the local indices also used by
// QA_THREAD_ID_TEXT. The size along z affects the upper bound of the range but not the number of a
// given thread.
constexpr const char kThreadIdFlattened[] =
    "define i32 @OGL.threadIdInGroupFlattened(i32 %threadGroupSizeX, i32 %threadGroupSizeY, "
    "i32 %threadGroupSizeZ) alwaysinline {\n"
    "entry:\n" QA_SYSTEM_VALUE_BITS("%x", "17") QA_SYSTEM_VALUE_BITS("%y", "18") QA_SYSTEM_VALUE_BITS("%z", "19")
    "  %zy = mul i32 %z, %threadGroupSizeY\n"
    "  %zyx = mul i32 %zy, %threadGroupSizeX\n"
    "  %yx = mul i32 %y, %threadGroupSizeX\n"
    "  %planes = add i32 %zyx, %yx\n"
    "  %id = add i32 %planes, %x\n"
    "  ret i32 %id\n"
    "}\n";

//===-- Cube coordinates --------------------------------------------------===//

// m = the largest magnitude, the earlier of equal ones; the result is the
// vector divided by it. MAGNITUDES sets %ax, %ay, %az.
#define QA_CUBE_TEXT(T, MAGNITUDES)                                                                                \
  "define <3 x " T "> @OGL.cubeCoordsNormalization." T "(" T " %x, " T " %y, " T " %z) alwaysinline {\n"           \
  "entry:\n" MAGNITUDES "  %xyLarger = fcmp oge " T " %ax, %ay\n"                                                  \
  "  %mxy = select i1 %xyLarger, " T " %ax, " T " %ay\n"                                                           \
  "  %zSmaller = fcmp oge " T " %mxy, %az\n"                                                                       \
  "  %m = select i1 %zSmaller, " T " %mxy, " T " %az\n"                                                            \
  "  %nx = fdiv " T " %x, %m\n"                                                                                    \
  "  %ny = fdiv " T " %y, %m\n"                                                                                    \
  "  %nz = fdiv " T " %z, %m\n"                                                                                    \
  "  %v0 = insertelement <3 x " T "> undef, " T " %nx, i32 0\n"                                                    \
  "  %v1 = insertelement <3 x " T "> %v0, " T " %ny, i32 1\n"                                                      \
  "  %v2 = insertelement <3 x " T "> %v1, " T " %nz, i32 2\n"                                                      \
  "  ret <3 x " T "> %v2\n"                                                                                        \
  "}\n"

// Defines %ax, %ay or %az from a component letter; QA_CUBE_TEXT reads exactly these names, so they
// are the contract between the two macros.
#define QA_FLOAT_MAGNITUDE(C) "  %a" C " = call float @llvm.fabs.f32(float %" C ")\n"
// Takes the magnitude of a half by way of float, so that llvm.fabs.f32 serves both types. Nothing
// is lost on the way: every half is exactly representable in float, and clearing the sign keeps it
// so, which makes the truncation back exact. The intermediate names, such as %xf and %axf, contain
// the component letter so that three uses in one function do not collide.
#define QA_HALF_MAGNITUDE(C)                                                                                       \
  "  %" C "f = fpext half %" C " to float\n"                                                                       \
  "  %a" C "f = call float @llvm.fabs.f32(float %" C "f)\n"                                                        \
  "  %a" C " = fptrunc float %a" C "f to half\n"

// The adjacent magnitude macros expand to one string and form a single argument. For (2, -4, 1)
// the magnitudes are 2, 4 and 1, m is 4 and the result is (0.5, -1, 0.25): the component along the
// major axis becomes 1 or -1 and keeps its sign, because the division uses the original components
// and not the magnitudes. A zero vector divides 0 by 0 and gives NaN in each component.
constexpr const char kCubeFloat[] =
    QA_CUBE_TEXT("float", QA_FLOAT_MAGNITUDE("x") QA_FLOAT_MAGNITUDE("y") QA_FLOAT_MAGNITUDE("z"));
// The comparisons and divisions are done in half here; only the magnitudes pass through float. The
// major component still comes out as exactly 1 or -1, since it is divided by its own magnitude.
constexpr const char kCubeHalf[] =
    QA_CUBE_TEXT("half", QA_HALF_MAGNITUDE("x") QA_HALF_MAGNITUDE("y") QA_HALF_MAGNITUDE("z"));

//===-- Draw-state functions and their wrappers ---------------------------===//

constexpr const char kVertexId[] = "declare i32 @OGL.NOS.vertexId(i32)\n"
                                   "define i32 @OGL.vertexId(i32 %urbIdx) alwaysinline {\n"
                                   "entry:\n"
                                   "  %id = call i32 @OGL.NOS.vertexId(i32 %urbIdx)\n"
                                   "  ret i32 %id\n"
                                   "}\n";
// The text holds a declaration and a wrapper around it. The wrapper gives callers a stable @OGL
// name, while the draw-dependent part stays behind the declared @OGL.NOS function. The three
// counts travel as one <3 x i32>, and the types of declaration, call and wrapper have to agree or
// the IR does not parse.
constexpr const char kThreadGroupsCount[] = "declare <3 x i32> @OGL.NOS.threadGroupsCount()\n"
                                            "define <3 x i32> @OGL.threadGroupsCount() alwaysinline {\n"
                                            "entry:\n"
                                            "  %count = call <3 x i32> @OGL.NOS.threadGroupsCount()\n"
                                            "  ret <3 x i32> %count\n"
                                            "}\n";
// The colour goes in as four scalars but comes back as one vector, so a caller has to extract the
// components from the result. Both signatures are spelled out by hand and must be changed
// together.
constexpr const char kClampColor[] =
    "declare <4 x float> @OGL.NOS.clampColor(float, float, float, float)\n"
    "define <4 x float> @OGL.clampColor(float %in_color_r, float %in_color_g, float %in_color_b, "
    "float %in_color_a) alwaysinline {\n"
    "entry:\n"
    "  %color = call <4 x float> @OGL.NOS.clampColor(float %in_color_r, float %in_color_g, float %in_color_b, "
    "float %in_color_a)\n"
    "  ret <4 x float> %color\n"
    "}\n";
// Returns nothing; the work is a side effect of the declared function, to which the position and
// the emit count are passed unchanged. Since that function is opaque to LLVM at this point, the
// optimiser cannot drop the call although no result is used.
constexpr const char kClipVertex[] =
    "declare void @OGL.NOS.clipVertex(float, float, float, float, i32)\n"
    "define void @OGL.clipVertex(float %pos_x, float %pos_y, float %pos_z, float %pos_w, i32 %gs_emit_count) "
    "alwaysinline {\n"
    "entry:\n"
    "  call void @OGL.NOS.clipVertex(float %pos_x, float %pos_y, float %pos_z, float %pos_w, i32 %gs_emit_count)\n"
    "  ret void\n"
    "}\n";
// The one argument is handed on unchanged and nothing is returned, so the call is of use only
// through the effect of the declared function.
constexpr const char kDefaultTcsEnable[] = "declare void @OGL.NOS.defaultTCSEnable(i32)\n"
                                           "define void @OGL.defaultTCSEnable(i32 %cpid) alwaysinline {\n"
                                           "entry:\n"
                                           "  call void @OGL.NOS.defaultTCSEnable(i32 %cpid)\n"
                                           "  ret void\n"
                                           "}\n";
// Declaration and wrapper for one value type. NAME is used for both functions, with @OGL.NOS. in
// front for the declared one and @OGL. for the wrapper, so the two cannot drift apart.
#define QA_INVERT_Y_TEXT(NAME, T)                                                                                  \
  "declare " T " @OGL.NOS." NAME "(" T ")\n"                                                                       \
  "define " T " @OGL." NAME "(" T " %arg) alwaysinline {\n"                                                        \
  "entry:\n"                                                                                                       \
  "  %inverted = call " T " @OGL.NOS." NAME "(" T " %arg)\n"                                                       \
  "  ret " T " %inverted\n"                                                                                        \
  "}\n"
// The float column of the InvertY record. The type is not part of this helper's name.
constexpr const char kInvertY[] = QA_INVERT_Y_TEXT("InvertY", "float");
// The half column of the same record. It has a name of its own, InvertYHalf, and declares a
// function of its own, so the half path does not go through the float one and a body is needed for
// each of the two that is called.
constexpr const char kInvertYHalf[] = QA_INVERT_Y_TEXT("InvertYHalf", "half");
// Returns the mode as a plain i32 obtained from the declared function; the text gives the value no
// meaning of its own. As the wrapper is inlined, what remains in the caller is the call to the
// @OGL.NOS function.
constexpr const char kColorInterpolationMode[] = "declare i32 @OGL.NOS.colorInterpolationMode()\n"
                                                 "define i32 @OGL.colorInterpolationMode() alwaysinline {\n"
                                                 "entry:\n"
                                                 "  %mode = call i32 @OGL.NOS.colorInterpolationMode()\n"
                                                 "  ret i32 %mode\n"
                                                 "}\n";
// Only a declaration: from here on several helpers have no wrapper, and shader code calls the
// @OGL.NOS name directly. The column name in the record is therefore that of the declared
// function.
constexpr const char kAllowNeighbours[] = "declare i32 @OGL.NOS.allowNeighboursInCoverageMask(i32, i32)\n";
// The colour comes as four float scalars followed by an i32, and the result is one vector. Float
// and half are separate functions with the type in the name, since LLVM does not overload ordinary
// functions.
constexpr const char kAdvancedBlendingFloat[] =
    "declare <4 x float> @OGL.NOS.advancedBlending.float(float, float, float, float, i32)\n";
// Mirrors the float declaration with half colour components; the trailing i32 is the same in both.
constexpr const char kAdvancedBlendingHalf[] =
    "declare <4 x half> @OGL.NOS.advancedBlending.half(half, half, half, half, i32)\n";
// Returns nothing, so the colour leaves the shader through the effect of the function. After the
// four components come two i32 arguments, which the call site must pass in the order of this
// declaration.
constexpr const char kWriteToRenderTargetsFloat[] =
    "declare void @OGL.NOS.writeToRenderTargets.float(float, float, float, float, i32, i32)\n";
// Only the colour components change to half; the two integer arguments keep their type and
// position.
constexpr const char kWriteToRenderTargetsHalf[] =
    "declare void @OGL.NOS.writeToRenderTargets.half(half, half, half, half, i32, i32)\n";
// Has the same parameter types as the float form of writeToRenderTargets, so a call with the wrong
// one of the two names would still pass the IR verifier.
constexpr const char kSampleMaskOutput[] =
    "declare void @OGL.NOS.sampleMaskOutput(float, float, float, float, i32, i32)\n";
// A factor is written one at a time, as an index and a float value. The records enter these texts
// under the @OGL.NOS. name although the text also defines the @OGL. wrapper, so the column name is
// that of the declaration and not of the wrapper.
#define QA_TESS_FACTOR_TEXT(NAME)                                                                                  \
  "declare void @OGL.NOS." NAME "(i32, float)\n"                                                                   \
  "define void @OGL." NAME "(i32 %idx, float %value) alwaysinline {\n"                                             \
  "entry:\n"                                                                                                       \
  "  call void @OGL.NOS." NAME "(i32 %idx, float %value)\n"                                                        \
  "  ret void\n"                                                                                                   \
  "}\n"
// Outer and inner factors have the same signature, so the macro needs only the name; the two texts
// differ in nothing else.
constexpr const char kOuterTessFactor[] = QA_TESS_FACTOR_TEXT("outerTessFactor");
// Declares and wraps a function separate from the outer one, so the index counts within the inner
// factors and does not continue the outer numbering in this text.
constexpr const char kInnerTessFactor[] = QA_TESS_FACTOR_TEXT("innerTessFactor");
// Takes no arguments and returns nothing. Like the tessellation factor texts, it is recorded under
// the name of the declared function while bringing the wrapper along.
constexpr const char kPreventTessFactorsInterference[] =
    "declare void @OGL.NOS.preventTessFactorsInterference()\n"
    "define void @OGL.preventTessFactorsInterference() alwaysinline {\n"
    "entry:\n"
    "  call void @OGL.NOS.preventTessFactorsInterference()\n"
    "  ret void\n"
    "}\n";
// Takes two float vectors and returns one. It is only declared, so the choice between the two
// inputs or their combination is left entirely to the body supplied for it.
constexpr const char kReadonlyImagesFloat[] =
    "declare <4 x float> @OGL.NOS.useSamplerForReadonlyImages.float(<4 x float>, <4 x float>)\n";
// Only the second operand and the result become half; the first operand stays <4 x float>. A call
// site that converts both operands to half would not match this signature.
constexpr const char kReadonlyImagesHalf[] =
    "declare <4 x half> @OGL.NOS.useSamplerForReadonlyImages.half(<4 x float>, <4 x half>)\n";
// Forwards two scalars whose names mark them as the g and b components of a colour; the r
// component is not passed. The wrapper's record stands last, at 38, apart from the other wrappers.
constexpr const char kUvWrite[] = "declare void @OGL.NOS.UVWrite(float, float)\n"
                                  "define void @OGL.UVWrite(float %in_color_g, float %in_color_b) alwaysinline {\n"
                                  "entry:\n"
                                  "  call void @OGL.NOS.UVWrite(float %in_color_g, float %in_color_b)\n"
                                  "  ret void\n"
                                  "}\n";

//===-- Colour-space conversions ------------------------------------------===//

#define QA_RGB2YUV_TEXT(T)                                                                                         \
  "define <3 x " T "> @conversionRGB2YUV." T "(" T " %r, " T " %g, " T " %b, " T " %Kr, " T " %Kg, " T " %Kb, " T  \
  " %factor1, " T " %factor2, " T " %summand1, " T " %summand2) alwaysinline {\n"                                  \
  "entry:\n"                                                                                                       \
  "  %f1Kr = fmul " T " %factor1, %Kr\n"                                                                           \
  "  %yr = fmul " T " %f1Kr, %r\n"                                                                                 \
  "  %f1Kg = fmul " T " %factor1, %Kg\n"                                                                           \
  "  %yg = fmul " T " %f1Kg, %g\n"                                                                                 \
  "  %yrg = fadd " T " %yr, %yg\n"                                                                                 \
  "  %f1Kb = fmul " T " %factor1, %Kb\n"                                                                           \
  "  %yb = fmul " T " %f1Kb, %b\n"                                                                                 \
  "  %yrgb = fadd " T " %yrg, %yb\n"                                                                               \
  "  %y = fadd " T " %yrgb, %summand1\n"                                                                           \
  "  %ub = fmul " T " %factor2, %b\n"                                                                              \
  "  %f2Kr = fmul " T " %factor2, %Kr\n"                                                                           \
  "  %ur = fmul " T " %f2Kr, %r\n"                                                                                 \
  "  %oneMinusKb = fsub " T " 1.0, %Kb\n"                                                                          \
  "  %urScaled = fdiv " T " %ur, %oneMinusKb\n"                                                                    \
  "  %u0 = fsub " T " %ub, %urScaled\n"                                                                            \
  "  %f2Kg = fmul " T " %factor2, %Kg\n"                                                                           \
  "  %ug = fmul " T " %f2Kg, %g\n"                                                                                 \
  "  %ugScaled = fdiv " T " %ug, %oneMinusKb\n"                                                                    \
  "  %u1 = fsub " T " %u0, %ugScaled\n"                                                                            \
  "  %u = fadd " T " %u1, %summand2\n"                                                                             \
  "  %vr = fmul " T " %factor2, %r\n"                                                                              \
  "  %oneMinusKr = fsub " T " 1.0, %Kr\n"                                                                          \
  "  %vg = fmul " T " %f2Kg, %g\n"                                                                                 \
  "  %vgScaled = fdiv " T " %vg, %oneMinusKr\n"                                                                    \
  "  %v0 = fsub " T " %vr, %vgScaled\n"                                                                            \
  "  %f2Kb = fmul " T " %factor2, %Kb\n"                                                                           \
  "  %vb = fmul " T " %f2Kb, %b\n"                                                                                 \
  "  %vbScaled = fdiv " T " %vb, %oneMinusKr\n"                                                                    \
  "  %v1 = fsub " T " %v0, %vbScaled\n"                                                                            \
  "  %v = fadd " T " %v1, %summand2\n"                                                                             \
  "  %result0 = insertelement <3 x " T "> undef, " T " %y, i32 0\n"                                                \
  "  %result1 = insertelement <3 x " T "> %result0, " T " %u, i32 1\n"                                             \
  "  %result2 = insertelement <3 x " T "> %result1, " T " %v, i32 2\n"                                             \
  "  ret <3 x " T "> %result2\n"                                                                                   \
  "}\n"

// Undoes conversionRGB2YUV when the factors are the reciprocals of the forward ones, the
// subtrahends equal the forward summands and Kr + Kg + Kb = 1. %yp is the luma, %up is b - luma
// and %vp is r - luma, so r and b are sums; g follows by solving the luma equation, which divides
// by Kg and needs it to be non-zero. With K = (0.25, 0.5, 0.25), factors 1 and 2, subtrahends 0
// and 0.5, the input (0.5, 0.75, 0.5) gives %up 0.375, %vp 0 and the result (0.5, 0.3125, 0.875).
#define QA_YUV2RGB_TEXT(T)                                                                                         \
  "define <3 x " T "> @conversionYUV2RGB." T "(" T " %y, " T " %u, " T " %v, " T " %Kr, " T " %Kg, " T " %Kb, " T  \
  " %factor1, " T " %factor2, " T " %subtrahend1, " T " %subtrahend2) alwaysinline {\n"                            \
  "entry:\n"                                                                                                       \
  "  %yShifted = fsub " T " %y, %subtrahend1\n"                                                                    \
  "  %yp = fmul " T " %yShifted, %factor1\n"                                                                       \
  "  %uShifted = fsub " T " %u, %subtrahend2\n"                                                                    \
  "  %uScaled = fmul " T " %uShifted, %factor2\n"                                                                  \
  "  %oneMinusKb = fsub " T " 1.0, %Kb\n"                                                                          \
  "  %up = fmul " T " %uScaled, %oneMinusKb\n"                                                                     \
  "  %vShifted = fsub " T " %v, %subtrahend2\n"                                                                    \
  "  %vScaled = fmul " T " %vShifted, %factor2\n"                                                                  \
  "  %oneMinusKr = fsub " T " 1.0, %Kr\n"                                                                          \
  "  %vp = fmul " T " %vScaled, %oneMinusKr\n"                                                                     \
  "  %r = fadd " T " %yp, %vp\n"                                                                                   \
  "  %KbOverKg = fdiv " T " %Kb, %Kg\n"                                                                            \
  "  %uTerm = fmul " T " %up, %KbOverKg\n"                                                                         \
  "  %g0 = fsub " T " %yp, %uTerm\n"                                                                               \
  "  %KrOverKg = fdiv " T " %Kr, %Kg\n"                                                                            \
  "  %vTerm = fmul " T " %vp, %KrOverKg\n"                                                                         \
  "  %g = fsub " T " %g0, %vTerm\n"                                                                                \
  "  %b = fadd " T " %yp, %up\n"                                                                                   \
  "  %result0 = insertelement <3 x " T "> undef, " T " %r, i32 0\n"                                                \
  "  %result1 = insertelement <3 x " T "> %result0, " T " %g, i32 1\n"                                             \
  "  %result2 = insertelement <3 x " T "> %result1, " T " %b, i32 2\n"                                             \
  "  ret <3 x " T "> %result2\n"                                                                                   \
  "}\n"

//===-- The records -------------------------------------------------------===//

constexpr llvm::Intrinsic::ID kFabs = llvm::Intrinsic::fabs;
// Listed by the records of SINH, COSH and TANH. An ID names the intrinsic without its type, so one
// entry covers the f32 and the f64 overload that the columns call.
constexpr llvm::Intrinsic::ID kExp2 = llvm::Intrinsic::exp2;
// Listed by the inverse hyperbolic records, whose bodies build the natural logarithm from it.
constexpr llvm::Intrinsic::ID kLog2 = llvm::Intrinsic::log2;
// Listed by ASIN and ACOS and, next to kLog2, by ASINH and ACOSH. A text that starts to call
// another intrinsic needs its record extended as well, because nothing here derives the list from
// the text.
constexpr llvm::Intrinsic::ID kSqrt = llvm::Intrinsic::sqrt;
// Fills the remaining slots of a record's four intrinsic IDs. In LLVM not_intrinsic has the value
// 0, so it cannot be mistaken for a real intrinsic.
constexpr llvm::Intrinsic::ID kNone = llvm::Intrinsic::not_intrinsic;

// A column the helper does not have at all: name and text are both null. This differs from entries
// such as ASIN.double, which keep a name and have only a null text, so code that reads a column
// has to test the text and not just the name.
constexpr HelperColumn kUnused = {nullptr, nullptr};

// Pairs a function name with the IR text that defines or declares it. The name is given without
// the leading @ of the IR and must otherwise match the text exactly. The text is stored as a
// pointer to a literal or a constexpr array, both of which live as long as the program.
#define QA_COLUMN(NAME, TEXT)                                                                                      \
  HelperColumn { NAME, TEXT }
// Four empty intrinsic slots, for texts that call no llvm.* intrinsic. Being a braced list it can
// only serve as an initialiser inside a record.
#define QA_NO_LLVM                                                                                                 \
  { kNone, kNone, kNone, kNone }

// The position in the table is the helper id, so the order is part of the interface: moving a
// record changes what builtinHelperRecord returns and what the numbers in kSelectorIds refer to.
// Columns run float, half, double where a helper has types; record 2 uses them for i32, i16 and i1
// instead. A surplus record does not compile, but a missing one goes unnoticed, as C++
// zero-initialises the rest of the array. New helpers therefore belong at the end, together with a
// larger kBuiltinHelperCount.
constexpr BuiltinHelperIrRecord kRecords[kBuiltinHelperCount] = {
    // 0 - 2: reductions.
    {QA_NO_LLVM,
     kOrvNoIntrinsic,
     {QA_COLUMN("DP4.float", QA_DP4_TEXT("float")), QA_COLUMN("DP4.half", QA_DP4_TEXT("half")),
      QA_COLUMN("DP4.double", QA_DP4_TEXT("double"))}},
    {QA_NO_LLVM,
     kOrvNoIntrinsic,
     {QA_COLUMN("EQ_SCALAR.float", QA_EQ_SCALAR_TEXT("float")), QA_COLUMN("EQ_SCALAR.half", QA_EQ_SCALAR_TEXT("half")),
      QA_COLUMN("EQ_SCALAR.double", QA_EQ_SCALAR_TEXT("double"))}},
    {QA_NO_LLVM,
     kOrvNoIntrinsic,
     {QA_COLUMN("EQ_SCALAR_I.32", QA_EQ_SCALAR_I_TEXT("EQ_SCALAR_I.32", "i32")),
      QA_COLUMN("EQ_SCALAR_I.16", QA_EQ_SCALAR_I_TEXT("EQ_SCALAR_I.16", "i16")),
      QA_COLUMN("EQ_SCALAR_B", QA_EQ_SCALAR_I_TEXT("EQ_SCALAR_B", "i1"))}},
    // 3 - 5: inverse trigonometric functions; GLSL has no double forms.
    {{kSqrt, kNone, kNone, kNone},
     kOrvNoIntrinsic,
     {QA_COLUMN("ASIN.float", kAsinFloat), QA_COLUMN("ASIN.half", kAsinHalf), QA_COLUMN("ASIN.double", nullptr)}},
    {{kSqrt, kNone, kNone, kNone},
     kOrvNoIntrinsic,
     {QA_COLUMN("ACOS.float", kAcosFloat), QA_COLUMN("ACOS.half", kAcosHalf), QA_COLUMN("ACOS.double", nullptr)}},
    {{kFabs, kNone, kNone, kNone},
     kOrvNoIntrinsic,
     {QA_COLUMN("ATAN.float", kAtanFloat), QA_COLUMN("ATAN.half", kAtanHalf), QA_COLUMN("ATAN.double", nullptr)}},
    // 6 - 11: hyperbolic functions.
    {{kExp2, kNone, kNone, kNone},
     kOrvNoIntrinsic,
     {QA_COLUMN("SINH.float", kSinhTexts[0]), QA_COLUMN("SINH.half", kSinhTexts[1]),
      QA_COLUMN("SINH.double", kSinhTexts[2])}},
    {{kExp2, kNone, kNone, kNone},
     kOrvNoIntrinsic,
     {QA_COLUMN("COSH.float", kCoshTexts[0]), QA_COLUMN("COSH.half", kCoshTexts[1]),
      QA_COLUMN("COSH.double", kCoshTexts[2])}},
    {{kExp2, kNone, kNone, kNone},
     kOrvNoIntrinsic,
     {QA_COLUMN("TANH.float", kTanhTexts[0]), QA_COLUMN("TANH.half", kTanhTexts[1]),
      QA_COLUMN("TANH.double", kTanhTexts[2])}},
    {{kLog2, kSqrt, kNone, kNone},
     kOrvNoIntrinsic,
     {QA_COLUMN("ASINH.float", kAsinhTexts[0]), QA_COLUMN("ASINH.half", kAsinhTexts[1]),
      QA_COLUMN("ASINH.double", kAsinhTexts[2])}},
    {{kLog2, kSqrt, kNone, kNone},
     kOrvNoIntrinsic,
     {QA_COLUMN("ACOSH.float", kAcoshTexts[0]), QA_COLUMN("ACOSH.half", kAcoshTexts[1]),
      QA_COLUMN("ACOSH.double", kAcoshTexts[2])}},
    {{kLog2, kNone, kNone, kNone},
     kOrvNoIntrinsic,
     {QA_COLUMN("ATANH.float", kAtanhTexts[0]), QA_COLUMN("ATANH.half", kAtanhTexts[1]),
      QA_COLUMN("ATANH.double", kAtanhTexts[2])}},
    // 12 - 15: fragment system values.
    {QA_NO_LLVM, kOrvSystemValue, {QA_COLUMN("OGL.fragCoordX", kFragCoordX), kUnused, kUnused}},
    {QA_NO_LLVM, kOrvSystemValue, {QA_COLUMN("OGL.fragCoordY", kFragCoordY), kUnused, kUnused}},
    {QA_NO_LLVM, kOrvSystemValue, {QA_COLUMN("OGL.fragCoordW", kFragCoordW), kUnused, kUnused}},
    {QA_NO_LLVM, kOrvSystemValue, {QA_COLUMN("OGL.frontFacing", kFrontFacing), kUnused, kUnused}},
    // 16: cube coordinates.
    {{kFabs, kNone, kNone, kNone},
     kOrvNoIntrinsic,
     {QA_COLUMN("OGL.cubeCoordsNormalization.float", kCubeFloat),
      QA_COLUMN("OGL.cubeCoordsNormalization.half", kCubeHalf), kUnused}},
    // 17: vertex id.
    {QA_NO_LLVM, kOrvNoIntrinsic, {QA_COLUMN("OGL.vertexId", kVertexId), kUnused, kUnused}},
    // 18 - 21: compute thread ids.
    {QA_NO_LLVM, kOrvSystemValue, {QA_COLUMN("OGL.threadIdX", QA_THREAD_ID_TEXT("X", "14", "17")), kUnused, kUnused}},
    {QA_NO_LLVM, kOrvSystemValue, {QA_COLUMN("OGL.threadIdY", QA_THREAD_ID_TEXT("Y", "15", "18")), kUnused, kUnused}},
    {QA_NO_LLVM, kOrvSystemValue, {QA_COLUMN("OGL.threadIdZ", QA_THREAD_ID_TEXT("Z", "16", "19")), kUnused, kUnused}},
    {QA_NO_LLVM, kOrvSystemValue, {QA_COLUMN("OGL.threadIdInGroupFlattened", kThreadIdFlattened), kUnused, kUnused}},
    // 22 - 27: wrappers of draw-state functions.
    {QA_NO_LLVM, kOrvNoIntrinsic, {QA_COLUMN("OGL.threadGroupsCount", kThreadGroupsCount), kUnused, kUnused}},
    {QA_NO_LLVM, kOrvNoIntrinsic, {QA_COLUMN("OGL.clampColor", kClampColor), kUnused, kUnused}},
    {QA_NO_LLVM, kOrvNoIntrinsic, {QA_COLUMN("OGL.clipVertex", kClipVertex), kUnused, kUnused}},
    {QA_NO_LLVM, kOrvNoIntrinsic, {QA_COLUMN("OGL.defaultTCSEnable", kDefaultTcsEnable), kUnused, kUnused}},
    {QA_NO_LLVM,
     kOrvNoIntrinsic,
     {QA_COLUMN("OGL.InvertY", kInvertY), QA_COLUMN("OGL.InvertYHalf", kInvertYHalf), kUnused}},
    {QA_NO_LLVM, kOrvNoIntrinsic, {QA_COLUMN("OGL.colorInterpolationMode", kColorInterpolationMode), kUnused, kUnused}},
    // 28 - 35: the draw-state functions themselves.
    {QA_NO_LLVM,
     kOrvNoIntrinsic,
     {QA_COLUMN("OGL.NOS.allowNeighboursInCoverageMask", kAllowNeighbours), kUnused, kUnused}},
    {QA_NO_LLVM,
     kOrvNoIntrinsic,
     {QA_COLUMN("OGL.NOS.advancedBlending.float", kAdvancedBlendingFloat),
      QA_COLUMN("OGL.NOS.advancedBlending.half", kAdvancedBlendingHalf), kUnused}},
    {QA_NO_LLVM,
     kOrvNoIntrinsic,
     {QA_COLUMN("OGL.NOS.writeToRenderTargets.float", kWriteToRenderTargetsFloat),
      QA_COLUMN("OGL.NOS.writeToRenderTargets.half", kWriteToRenderTargetsHalf), kUnused}},
    {QA_NO_LLVM, kOrvNoIntrinsic, {QA_COLUMN("OGL.NOS.sampleMaskOutput", kSampleMaskOutput), kUnused, kUnused}},
    {QA_NO_LLVM, kOrvNoIntrinsic, {QA_COLUMN("OGL.NOS.outerTessFactor", kOuterTessFactor), kUnused, kUnused}},
    {QA_NO_LLVM, kOrvNoIntrinsic, {QA_COLUMN("OGL.NOS.innerTessFactor", kInnerTessFactor), kUnused, kUnused}},
    {QA_NO_LLVM,
     kOrvNoIntrinsic,
     {QA_COLUMN("OGL.NOS.preventTessFactorsInterference", kPreventTessFactorsInterference), kUnused, kUnused}},
    {QA_NO_LLVM,
     kOrvNoIntrinsic,
     {QA_COLUMN("OGL.NOS.useSamplerForReadonlyImages.float", kReadonlyImagesFloat),
      QA_COLUMN("OGL.NOS.useSamplerForReadonlyImages.half", kReadonlyImagesHalf), kUnused}},
    // 36 - 37: colour-space conversions.
    {QA_NO_LLVM,
     kOrvNoIntrinsic,
     {QA_COLUMN("conversionRGB2YUV.float", QA_RGB2YUV_TEXT("float")),
      QA_COLUMN("conversionRGB2YUV.half", QA_RGB2YUV_TEXT("half")), kUnused}},
    {QA_NO_LLVM,
     kOrvNoIntrinsic,
     {QA_COLUMN("conversionYUV2RGB.float", QA_YUV2RGB_TEXT("float")),
      QA_COLUMN("conversionYUV2RGB.half", QA_YUV2RGB_TEXT("half")), kUnused}},
    // 38: the UV write wrapper.
    {QA_NO_LLVM, kOrvNoIntrinsic, {QA_COLUMN("OGL.UVWrite", kUvWrite), kUnused, kUnused}},
};

/// BuiltinHelperId by HelperSelector.
constexpr uint8_t kSelectorIds[kHelperSelectorCount] = {12, 13, 14, 15, 17, 16, 18, 19, 20, 21, 22, 23,
                                                        24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 38, 34};

} // namespace

// Returns a reference into the constant table, valid for the whole run and not to be freed. The id
// is used as an index without a check, so it must be below kBuiltinHelperCount; the value
// helperIdOfSelector returns for an unknown selector does not meet this and has to be tested for
// first.
const BuiltinHelperIrRecord &builtinHelperRecord(uint32_t id) { return kRecords[id]; }

// Translates the separate numbering of selectors into helper ids. The two orders mostly run in
// parallel with an offset of 12, but not throughout: selector 4 gives id 17 and 5 gives 16, while
// 22 gives 38 and 23 gives 34. An id must therefore be looked up and not computed. Helpers such as
// the reductions and the colour-space conversions have no selector and are reached by id only.
uint32_t helperIdOfSelector(uint32_t selector) {
  // The bound is checked before the table is read. An unknown selector gives kBuiltinHelperCount,
  // one past the last valid id, which no real helper can have and which callers can compare
  // against.
  return selector < kHelperSelectorCount ? kSelectorIds[selector] : kBuiltinHelperCount;
}

} // namespace qa
