// The internal pixel shaders' templates.
//
// The texts are assembled from the fragments below at compile time: the
// declarations a template calls, the reads of the interpolated inputs and
// the writes of colour or depth. Every value travels as a 32-bit float;
// integers are reinterpreted with a bit cast.
#include "hw/blit/BlitShaderTemplates.h"

namespace qa {

// The bitcode modules assembled from SampleLayout.ll, QueryResult.ll and
// PixelTransfer.ll.
extern const unsigned char kSampleLayoutBitcode[];
// A namespace-scope const has internal linkage by default in C++, so extern is what lets these
// arrays and their sizes bind to definitions in another translation unit. Each size travels
// separately because the arrays are declared without a bound and sizeof cannot be applied to them
// here.
extern const unsigned long long kSampleLayoutBitcodeSize;
extern const unsigned char kQueryResultBitcode[];
extern const unsigned long long kQueryResultBitcodeSize;
extern const unsigned char kPixelTransferBitcode[];
extern const unsigned long long kPixelTransferBitcodeSize;

namespace {

//===-- Declarations ------------------------------------------------------===//

#define DECLARE_INPUT "declare float @orvx.OrvISA.DCL.inputVec.f32(i32, i32)\n"
// A template must list one declaration for each intrinsic it calls, ahead of ENTRY. The IR parser
// rejects a call to an undeclared function and also a second definition of the same name, so a
// fragment that already carries its declarations, such as MS_HEAD or FETCH_PIXEL, must not be
// combined with the same DECLARE_ macro again.
#define DECLARE_SYSTEM_VALUE "declare float @orvx.OrvISA.DCL.SystemValue.f32(i32)\n"
// The four floats are the values written; the two trailing integers select the destination.
// WRITE_COLOR passes 0, 0 and WRITE_DEPTH passes 4, 1.
#define DECLARE_OUTPUT "declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)\n"
#define DECLARE_SAMPLE                                                                                               \
  "declare <4 x float> @orvx.OrvISA.sample.v4f32.f32(float, float, float, float, float, i32, i32, i32, i32, i32)\n"
#define DECLARE_LD "declare <4 x float> @orvx.OrvISA.ld.v4f32(i32, i32, i32, i32, i32, i32, i32, i32)\n"
#define DECLARE_LDMCS "declare <4 x float> @orvx.OrvISA.ldmcs(i32, i32, i32, i32, i32, i32, i32, i32)\n"
#define DECLARE_LDMS                                                                                                 \
  "declare <4 x float> @orvx.OrvISA.ldms.v4f32(i32, i32, i32, i32, i32, i32, i32, i32, i32, i32, i32)\n"
#define DECLARE_FSAT "declare float @orvx.OrvISA.fsat.f32(float)\n"
// Returns the push constant at the given index as a float. Integer contents would need a bitcast
// after the call, not a numeric conversion.
#define DECLARE_RUNTIME_VALUE "declare float @orvx.OrvISA.RuntimeValue(i32)\n"

// Opens the function and its first block, so declarations go before it and instructions after it.
// END supplies the matching return and closing brace; a template that branches, such as
// MCS_RESOLVE, must give each earlier block its own terminator.
#define ENTRY "define void @entry() {\nBB0:\n"
#define END "  ret void\n}\n"

//===-- Inputs ------------------------------------------------------------===//

#define READ_INPUT(name, component) "  %" name " = call float @orvx.OrvISA.DCL.inputVec.f32(i32 " component ", i32 2)\n"
// Defines %x and %y, and the longer forms extend this one rather than repeat it. LLVM values are
// assigned once, so using both READ_XY and READ_XYZ in one template would define %x twice and fail
// to parse.
#define READ_XY READ_INPUT("x", "0") READ_INPUT("y", "1")
#define READ_XYZ READ_XY READ_INPUT("z", "2")
#define READ_XYZW READ_XYZ READ_INPUT("w", "3")
// Truncation toward zero.
#define TO_INT(name) "  %i" name " = fptosi float %" name " to i32\n"
// Needs %x and %y to be defined already and adds %ix and %iy. A coordinate at a pixel centre such
// as 3.5 becomes texel 3. In LLVM a float outside the i32 range makes fptosi yield poison, so
// coordinates must fit.
#define INT_XY TO_INT("x") TO_INT("y")

//===-- Texture reads -----------------------------------------------------===//

#define SAMPLE(result, u, v, r, offsetU)                                                                             \
  "  %" result " = call <4 x float> @orvx.OrvISA.sample.v4f32.f32(float " u ", float " v ", float " r                \
  ", float 0.0, float 0.0, i32 0, i32 0, i32 " offsetU ", i32 0, i32 0)\n"
// The level comes before the layer, both here and in the emitted call. Arguments are complete
// operand strings: a literal such as "0" or a name with its percent sign such as "%iz".
#define LD(result, x, y, lod, z)                                                                                     \
  "  %" result " = call <4 x float> @orvx.OrvISA.ld.v4f32(i32 " x ", i32 " y ", i32 " lod ", i32 " z                 \
  ", i32 0, i32 0, i32 0, i32 0)\n"
// The MCS words of the integer pixel (%ix, %iy) as %lo and %hi.
#define READ_MCS                                                                                                     \
  "  %mcs = call <4 x float> @orvx.OrvISA.ldmcs(i32 %ix, i32 %iy, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)\n"       \
  "  %mcs0 = extractelement <4 x float> %mcs, i32 0\n"                                                               \
  "  %mcs1 = extractelement <4 x float> %mcs, i32 1\n"                                                               \
  "  %lo = bitcast float %mcs0 to i32\n"                                                                             \
  "  %hi = bitcast float %mcs1 to i32\n"
// Takes %lo, %ix and %iy by name, so INT_XY and READ_MCS must come earlier in the text. The high
// word is a parameter because the MCS resolves up to 8 samples pass the literal 0, while the other
// users pass %hi.
#define LDMS(result, sample, high)                                                                                   \
  "  %" result " = call <4 x float> @orvx.OrvISA.ldms.v4f32(i32 " sample ", i32 %lo, i32 " high                     \
  ", i32 %ix, i32 %iy, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)\n"
// The index of the sample being shaded, as %s.
#define READ_SAMPLE_INDEX                                                                                            \
  "  %sf = call float @orvx.OrvISA.DCL.SystemValue.f32(i32 9)\n"                                                     \
  "  %s = bitcast float %sf to i32\n"

//===-- Outputs -----------------------------------------------------------===//

#define CHANNEL(vector, n) "  %" vector "." #n " = extractelement <4 x float> %" vector ", i32 " #n "\n"
// Splits a vector into scalars named after it: "c" gives %c.0 to %c.3. The vector is passed
// without its percent sign, and n must be a plain digit because # turns it into text. Extracting
// the same channel of the same vector twice in one function would redefine the name.
#define CHANNELS(vector) CHANNEL(vector, 0) CHANNEL(vector, 1) CHANNEL(vector, 2) CHANNEL(vector, 3)
// Operands here include their percent sign, unlike the vector names given to CHANNEL, which lets a
// caller mix computed values with literals such as "0.0" and "1.0".
#define WRITE_COLOR(r, g, b, a)                                                                                      \
  "  call void @orvx.OrvISA.OUTPUT.f32(float " r ", float " g ", float " b ", float " a ", i32 0, i32 0)\n"
// The depth value takes the first float slot, with the other three filled by zeros. The trailing
// 4, 1 is what separates this write from a colour write.
#define WRITE_DEPTH(value)                                                                                           \
  "  call void @orvx.OrvISA.OUTPUT.f32(float " value ", float 0.0, float 0.0, float 0.0, i32 4, i32 1)\n"
// Includes the channel extraction, so a caller must not run CHANNELS on the same vector first.
// Templates that change the channels before output use CHANNELS and WRITE_COLOR separately.
#define WRITE_RGBA(vector) CHANNELS(vector) WRITE_COLOR("%" vector ".0", "%" vector ".1", "%" vector ".2", "%" vector ".3")
#define WRITE_DEPTH_OF(vector) CHANNEL(vector, 0) WRITE_DEPTH("%" vector ".0")
#define WRITE_ALL_OF(vector, n)                                                                                      \
  CHANNEL(vector, n) WRITE_COLOR("%" vector "." #n, "%" vector "." #n, "%" vector "." #n, "%" vector "." #n)
// Puts the chosen channel in red and writes 0.0 to green, blue and alpha.
#define WRITE_RED_OF(vector, n) CHANNEL(vector, n) WRITE_COLOR("%" vector "." #n, "0.0", "0.0", "0.0")

//===-- Copies ------------------------------------------------------------===//

const char kSampledCopy[] = DECLARE_INPUT DECLARE_SAMPLE DECLARE_OUTPUT ENTRY READ_XYZ SAMPLE("c", "%x", "%y", "%z", "0")
    WRITE_RGBA("c") END;

// Reads just x and y and samples with a third coordinate of 0.0, so z plays no part in this
// variant. Clamping happens after filtering: a filtered channel of 1.25 is written as 1.0 and one
// of -0.5 as 0.0.
const char kSampledClampedCopy[] = DECLARE_INPUT DECLARE_SAMPLE DECLARE_FSAT DECLARE_OUTPUT ENTRY READ_XY
    SAMPLE("c", "%x", "%y", "0.0", "0") CHANNELS("c")
    "  %r = call float @orvx.OrvISA.fsat.f32(float %c.0)\n"
    "  %g = call float @orvx.OrvISA.fsat.f32(float %c.1)\n"
    "  %b = call float @orvx.OrvISA.fsat.f32(float %c.2)\n"
    "  %a = call float @orvx.OrvISA.fsat.f32(float %c.3)\n" WRITE_COLOR("%r", "%g", "%b", "%a") END;

// Depth arrives in channel 0 of the sampled vector, so the other three channels are not extracted.
const char kSampledDepthCopy[] = DECLARE_INPUT DECLARE_SAMPLE DECLARE_OUTPUT ENTRY READ_XYZ
    SAMPLE("c", "%x", "%y", "%z", "0") WRITE_DEPTH_OF("c") END;

// All four inputs are truncated to integers, since the unfiltered load takes texel indices instead
// of normalised coordinates. Input w goes to the level operand and z to the layer operand. The
// inputs (5.5, 2.5, 3.0, 1.0) load texel (5, 2) of layer 3 at level 1.
#define FETCH_XYZW READ_XYZW INT_XY TO_INT("z") TO_INT("w") LD("c", "%ix", "%iy", "%iw", "%iz")

const char kFetchCopy[] = DECLARE_INPUT DECLARE_LD DECLARE_OUTPUT ENTRY FETCH_XYZW WRITE_RGBA("c") END;

// Works on the raw bits of channel n: the bitcast exposes the integer without converting it, and
// the second bitcast restores the float form that the output call takes. The compare is signed, so
// 5 stays 5, while 0xFFFFFFFF reads as -1 and becomes 0. Any bit pattern from 0x80000000 up is
// zeroed the same way.
#define CLAMP_NEGATIVE(n)                                                                                            \
  "  %v" #n " = bitcast float %c." #n " to i32\n"                                                                    \
  "  %p" #n " = icmp sgt i32 %v" #n ", 0\n"                                                                          \
  "  %k" #n " = select i1 %p" #n ", i32 %v" #n ", i32 0\n"                                                           \
  "  %o" #n " = bitcast i32 %k" #n " to float\n"

// CHANNELS must come before the clamps, which refer to %c.0 to %c.3 by name. Each clamp leaves its
// result in %o0 to %o3, and those are what the output call receives.
const char kFetchClampCopy[] = DECLARE_INPUT DECLARE_LD DECLARE_OUTPUT ENTRY FETCH_XYZW CHANNELS("c")
    CLAMP_NEGATIVE(0) CLAMP_NEGATIVE(1) CLAMP_NEGATIVE(2) CLAMP_NEGATIVE(3) WRITE_COLOR("%o0", "%o1", "%o2", "%o3") END;

const char kFetchDepthCopy[] = DECLARE_INPUT DECLARE_LD DECLARE_OUTPUT ENTRY FETCH_XYZW WRITE_DEPTH_OF("c") END;

// A whole template in one macro, so that the two arrays below differ in just the extracted
// channel. The sample is taken with a third coordinate of 0.0.
#define SAMPLED_CHANNEL(n)                                                                                           \
  DECLARE_INPUT DECLARE_SAMPLE DECLARE_OUTPUT ENTRY READ_XY SAMPLE("c", "%x", "%y", "0.0", "0") WRITE_RED_OF("c", n) END

const char kSampledChannel0[] = SAMPLED_CHANNEL(0);
const char kSampledChannel1[] = SAMPLED_CHANNEL(1);

//===-- Multisample reads -------------------------------------------------===//

#define MS_HEAD DECLARE_INPUT DECLARE_LDMCS DECLARE_LDMS DECLARE_OUTPUT ENTRY READ_XY INT_XY READ_MCS
// Same opening plus the current sample's index in %s, which needs the system-value declaration as
// well. A template built on it loads with "%s" where one built on MS_HEAD names a fixed sample.
#define MS_SAMPLE_HEAD                                                                                               \
  DECLARE_INPUT DECLARE_SYSTEM_VALUE DECLARE_LDMCS DECLARE_LDMS DECLARE_OUTPUT ENTRY READ_XY INT_XY READ_SAMPLE_INDEX \
      READ_MCS

// Each invocation loads the sample it is shading, so sample 3 of the source goes to sample 3 of
// the target without averaging.
const char kPerSampleColorCopy[] = MS_SAMPLE_HEAD LDMS("c", "%s", "%hi") WRITE_RGBA("c") END;
const char kPerSampleDepthCopy[] = MS_SAMPLE_HEAD LDMS("c", "%s", "%hi") WRITE_DEPTH_OF("c") END;
// The sample operand is the literal 0, so one load per pixel suffices. The same text also serves
// averageResolveTemplate when its caller asks for sample 0 alone.
const char kSampleZeroColor[] = MS_HEAD LDMS("c", "0", "%hi") WRITE_RGBA("c") END;
const char kSampleZeroDepth[] = MS_HEAD LDMS("c", "0", "%hi") WRITE_DEPTH_OF("c") END;

// Sample i loaded, scaled by 1/N and added to the running sum in order.
#define SCALE(f) "<float " f ", float " f ", float " f ", float " f ">"
// Starts the chain that AVERAGE_NEXT continues: %t0 is the loaded sample and %a0 the first partial
// sum. The factor must be the reciprocal of the number of samples in the full chain, not of the
// samples added so far.
#define AVERAGE_FIRST(f, high) LDMS("t0", "0", high) "  %a0 = fmul <4 x float> %t0, " SCALE(f) "\n"
// Step i loads %ti, scales it into %mi and adds it to the sum of the previous step, giving %ai.
// Scaling before adding keeps the partial sums from growing to N times the sample values. With
// four samples 1, 0, 0, 1 and factor 0.25 the sums run 0.25, 0.25, 0.25, 0.5. Float addition is
// not associative, so reordering steps can change the last bits.
#define AVERAGE_NEXT(i, previous, f, high)                                                                           \
  LDMS("t" #i, #i, high) "  %m" #i " = fmul <4 x float> %t" #i ", " SCALE(f) "\n"                                   \
                         "  %a" #i " = fadd <4 x float> %a" #previous ", %m" #i "\n"
// The chains nest: each doubles the previous one by appending further steps, and the same factor
// must be handed down through all of them. The result is in %a followed by N - 1.
#define AVERAGE_2(f, high) AVERAGE_FIRST(f, high) AVERAGE_NEXT(1, 0, f, high)
#define AVERAGE_4(f, high) AVERAGE_2(f, high) AVERAGE_NEXT(2, 1, f, high) AVERAGE_NEXT(3, 2, f, high)
#define AVERAGE_8(f, high)                                                                                           \
  AVERAGE_4(f, high) AVERAGE_NEXT(4, 3, f, high) AVERAGE_NEXT(5, 4, f, high) AVERAGE_NEXT(6, 5, f, high)             \
      AVERAGE_NEXT(7, 6, f, high)
#define AVERAGE_16(f, high)                                                                                          \
  AVERAGE_8(f, high) AVERAGE_NEXT(8, 7, f, high) AVERAGE_NEXT(9, 8, f, high) AVERAGE_NEXT(10, 9, f, high)           \
      AVERAGE_NEXT(11, 10, f, high) AVERAGE_NEXT(12, 11, f, high) AVERAGE_NEXT(13, 12, f, high)                      \
          AVERAGE_NEXT(14, 13, f, high) AVERAGE_NEXT(15, 14, f, high)

// Three things must agree in each row: the chain length, the factor 1/N and the name of the last
// sum. Two samples use 0.5 and end in %a1; naming %a0 would output half of sample 0. These factors
// are powers of two, so they are represented exactly.
const char kAverage2[] = MS_HEAD AVERAGE_2("0.5", "%hi") WRITE_RGBA("a1") END;
const char kAverage4[] = MS_HEAD AVERAGE_4("0.25", "%hi") WRITE_RGBA("a3") END;
const char kAverage8[] = MS_HEAD AVERAGE_8("0.125", "%hi") WRITE_RGBA("a7") END;
const char kAverage16[] = MS_HEAD AVERAGE_16("0.0625", "%hi") WRITE_RGBA("a15") END;

// MCS-aware resolve: %clear and %same decide between the clear colour
// (push constants 0-3), sample 0 alone and the average.
#define MCS_RESOLVE(test, high, average, sum)                                                                        \
  DECLARE_INPUT DECLARE_LDMCS DECLARE_LDMS DECLARE_RUNTIME_VALUE DECLARE_OUTPUT ENTRY READ_XY INT_XY READ_MCS test  \
  "  br i1 %clear, label %FastClear, label %Load\n"                                                                  \
  "FastClear:\n"                                                                                                     \
  "  %cr = call float @orvx.OrvISA.RuntimeValue(i32 0)\n"                                                            \
  "  %cg = call float @orvx.OrvISA.RuntimeValue(i32 1)\n"                                                            \
  "  %cb = call float @orvx.OrvISA.RuntimeValue(i32 2)\n"                                                            \
  "  %ca = call float @orvx.OrvISA.RuntimeValue(i32 3)\n" WRITE_COLOR("%cr", "%cg", "%cb", "%ca") "  ret void\n"     \
  "Load:\n" LDMS("t0", "0", high) "  br i1 %same, label %Single, label %Average\n"                                   \
  "Single:\n" WRITE_RGBA("t0") "  ret void\n"                                                                        \
  "Average:\n" average WRITE_RGBA(sum) END

// The average after sample 0 was loaded in the Load block.
#define MCS_AVERAGE_FIRST(f) "  %a0 = fmul <4 x float> %t0, " SCALE(f) "\n"
// Continues from MCS_AVERAGE_FIRST instead of AVERAGE_FIRST because %t0 already exists: the Load
// block dominates Average, so its value is visible there. Loading it again under that name would
// break the single-assignment rule.
#define MCS_AVERAGE_2(f, h) MCS_AVERAGE_FIRST(f) AVERAGE_NEXT(1, 0, f, h)
#define MCS_AVERAGE_4(f, h) MCS_AVERAGE_2(f, h) AVERAGE_NEXT(2, 1, f, h) AVERAGE_NEXT(3, 2, f, h)
#define MCS_AVERAGE_8(f, h)                                                                                          \
  MCS_AVERAGE_4(f, h) AVERAGE_NEXT(4, 3, f, h) AVERAGE_NEXT(5, 4, f, h) AVERAGE_NEXT(6, 5, f, h)                    \
      AVERAGE_NEXT(7, 6, f, h)
#define MCS_AVERAGE_16(f, h)                                                                                         \
  MCS_AVERAGE_8(f, h) AVERAGE_NEXT(8, 7, f, h) AVERAGE_NEXT(9, 8, f, h) AVERAGE_NEXT(10, 9, f, h)                   \
      AVERAGE_NEXT(11, 10, f, h) AVERAGE_NEXT(12, 11, f, h) AVERAGE_NEXT(13, 12, f, h) AVERAGE_NEXT(14, 13, f, h)    \
          AVERAGE_NEXT(15, 14, f, h)

// Up to 8 samples the low word alone says how the samples are stored: the
// defined bits all set is a fast clear, all clear is one value for every
// sample.
#define MCS_LOW_TEST(mask)                                                                                           \
  "  %m = and i32 %lo, " mask "\n"                                                                                   \
  "  %clear = icmp eq i32 %m, " mask "\n"                                                                            \
  "  %same = icmp eq i32 %m, 0\n"
// For 16 samples the state spans both words. The AND equals -1 just when every bit of both words
// is set, and the OR equals 0 just when every bit of both is clear. With %lo all ones and %hi
// zero, neither test holds and the samples are averaged.
#define MCS_BOTH_TEST                                                                                                \
  "  %both = and i32 %lo, %hi\n"                                                                                     \
  "  %clear = icmp eq i32 %both, -1\n"                                                                               \
  "  %either = or i32 %lo, %hi\n"                                                                                    \
  "  %same = icmp eq i32 %either, 0\n"

// The masks cover the low 2, 8 and 24 bits for 2, 4 and 8 samples, which keeps bits above them out
// of the decision. For 4 samples, a low word of 0xFFFFFFFF masks to 255 and takes the clear
// colour, 0xFFFFFF00 masks to 0 and takes sample 0, and 0xE4 masks to 228 and is averaged.
const char kMcsResolve2[] = MCS_RESOLVE(MCS_LOW_TEST("3"), "0", MCS_AVERAGE_2("0.5", "0"), "a1");
const char kMcsResolve4[] = MCS_RESOLVE(MCS_LOW_TEST("255"), "0", MCS_AVERAGE_4("0.25", "0"), "a3");
const char kMcsResolve8[] = MCS_RESOLVE(MCS_LOW_TEST("16777215"), "0", MCS_AVERAGE_8("0.125", "0"), "a7");
// Uses the two-word test and passes %hi to each load, since 16 samples need both words. The sum
// name follows the chain length here too: %a15 closes a chain of 16.
const char kMcsResolve16[] = MCS_RESOLVE(MCS_BOTH_TEST, "%hi", MCS_AVERAGE_16("0.0625", "%hi"), "a15");

//===-- Channel moves -----------------------------------------------------===//

#define FETCH_PIXEL DECLARE_INPUT DECLARE_LD DECLARE_OUTPUT ENTRY READ_XY INT_XY LD("c", "%ix", "%iy", "0", "0")

const char kReplicateRed[] = FETCH_PIXEL WRITE_ALL_OF("c", 0) END;
// Built on the per-sample opening, so each sample's own red is replicated; the variant above loads
// from a single-sample source instead.
const char kReplicateRedPerSample[] = MS_SAMPLE_HEAD LDMS("c", "%s", "%hi") WRITE_ALL_OF("c", 0) END;
const char kChannelToRed[] = FETCH_PIXEL WRITE_RED_OF("c", 0) END;
// Red comes from sample 0 alone here; the samples are not averaged.
const char kChannelToRedMultisample[] = MS_HEAD LDMS("c", "0", "%hi") WRITE_RED_OF("c", 0) END;
const char kReplicateChannel0[] = FETCH_PIXEL WRITE_ALL_OF("c", 0) END;
const char kReplicateChannel1[] = FETCH_PIXEL WRITE_ALL_OF("c", 1) END;

//===-- Counts and fills --------------------------------------------------===//

const char kXfbVertexCount[] = FETCH_PIXEL CHANNEL("c", 0) CHANNEL("c", 1) CHANNEL("c", 2)
    "  %end = bitcast float %c.0 to i32\n"
    "  %start = bitcast float %c.1 to i32\n"
    "  %stride = bitcast float %c.2 to i32\n"
    "  %bytes = sub i32 %end, %start\n"
    "  %strided = icmp ne i32 %stride, 0\n"
    "  %divisor = select i1 %strided, i32 %stride, i32 1\n"
    "  %quotient = sdiv i32 %bytes, %divisor\n"
    "  %count = select i1 %strided, i32 %quotient, i32 0\n"
    "  %countf = bitcast i32 %count to float\n" WRITE_COLOR("%c.0", "%c.1", "%c.2", "%countf") END;

// Three samples at the same coordinates differ in their u offset alone: -1, 0 and +1. The middle
// texel goes to green in both orders, while the caller picks which neighbour lands in red and
// which in blue; alpha is 1.0. Neighbouring reds of 0.1, 0.2 and 0.3 give (0.1, 0.2, 0.3) for the
// RGB order and (0.3, 0.2, 0.1) for BGR. Unlike SAMPLE, these calls also pass w, as the fourth
// float.
#define RGB_FROM_RED(first, last)                                                                                    \
  DECLARE_INPUT DECLARE_SAMPLE DECLARE_OUTPUT ENTRY READ_XYZW                                                        \
  "  %left = call <4 x float> @orvx.OrvISA.sample.v4f32.f32(float %x, float %y, float %z, float %w, float 0.0, "     \
  "i32 0, i32 0, i32 -1, i32 0, i32 0)\n"                                                                            \
  "  %middle = call <4 x float> @orvx.OrvISA.sample.v4f32.f32(float %x, float %y, float %z, float %w, float 0.0, "   \
  "i32 0, i32 0, i32 0, i32 0, i32 0)\n"                                                                             \
  "  %right = call <4 x float> @orvx.OrvISA.sample.v4f32.f32(float %x, float %y, float %z, float %w, float 0.0, "    \
  "i32 0, i32 0, i32 1, i32 0, i32 0)\n" CHANNEL("left", 0) CHANNEL("middle", 0) CHANNEL("right", 0)                 \
      WRITE_COLOR(first, "%middle.0", last, "1.0") END

const char kRgbFromRed[] = RGB_FROM_RED("%left.0", "%right.0");
const char kBgrFromRed[] = RGB_FROM_RED("%right.0", "%left.0");

// The fill value is the draw's first four push constants: the constant
// command's buffer 0, which the fill's state callback points at.
#define CONSTANT(n) "  %c" #n " = call float @orvx.OrvISA.RuntimeValue(i32 " #n ")\n"

// Reads no interpolated input and no texture, so the output is the same for every pixel of the
// draw. The floats go out bit for bit as read, with no arithmetic between the read and the write.
const char kConstantColor[] = DECLARE_RUNTIME_VALUE DECLARE_OUTPUT ENTRY CONSTANT(0) CONSTANT(1) CONSTANT(2) CONSTANT(3)
    WRITE_COLOR("%c0", "%c1", "%c2", "%c3") END;

// Each constant is limited to [0, 1] before the write, so a fill value of (2.0, -1.0, 0.5, 1.0) is
// written as (1.0, 0.0, 0.5, 1.0).
const char kConstantColorSaturated[] = DECLARE_RUNTIME_VALUE DECLARE_FSAT DECLARE_OUTPUT ENTRY CONSTANT(0)
    CONSTANT(1) CONSTANT(2) CONSTANT(3)
    "  %s0 = call float @orvx.OrvISA.fsat.f32(float %c0)\n"
    "  %s1 = call float @orvx.OrvISA.fsat.f32(float %c1)\n"
    "  %s2 = call float @orvx.OrvISA.fsat.f32(float %c2)\n"
    "  %s3 = call float @orvx.OrvISA.fsat.f32(float %c3)\n" WRITE_COLOR("%s0", "%s1", "%s2", "%s3") END;

// Declares and reads one constant; the depth write uses none of the others.
const char kConstantDepth[] = DECLARE_RUNTIME_VALUE DECLARE_OUTPUT ENTRY CONSTANT(0) WRITE_DEPTH("%c0") END;

// Input z acts as the element index, and its remainder by 3 picks the constant: z = 7 gives 1 and
// so constant 1. The selects fall through to constant 0 when the remainder is neither 1 nor 2. The
// remainder is signed, so a negative z could give -1 or -2 and would also end at constant 0. The
// chosen value fills all four channels.
const char kRgbComponentFill[] = DECLARE_INPUT DECLARE_RUNTIME_VALUE DECLARE_OUTPUT ENTRY READ_INPUT("z", "2")
    TO_INT("z")
    "  %k = srem i32 %iz, 3\n"
    "  %v0 = call float @orvx.OrvISA.RuntimeValue(i32 0)\n"
    "  %v1 = call float @orvx.OrvISA.RuntimeValue(i32 1)\n"
    "  %v2 = call float @orvx.OrvISA.RuntimeValue(i32 2)\n"
    "  %is1 = icmp eq i32 %k, 1\n"
    "  %is2 = icmp eq i32 %k, 2\n"
    "  %v12 = select i1 %is2, float %v2, float %v0\n"
    "  %v = select i1 %is1, float %v1, float %v12\n" WRITE_COLOR("%v", "%v", "%v", "%v") END;

//===-- Sample grid remap -------------------------------------------------===//

// %tile is the linear tile index L of the pixel; the texel it reads is
// (2 (L mod P) + x mod 2, 2 (L / P) + (x / 2) AND 1).
#define GRID_REMAP(tileWidth, tileIndex)                                                                             \
  DECLARE_INPUT DECLARE_LD DECLARE_OUTPUT ENTRY READ_XYZ INT_XY TO_INT("z")                                          \
  "  %tileX = sdiv i32 %ix, " tileWidth "\n" tileIndex                                                               \
  "  %column = srem i32 %tile, %iz\n"                                                                                \
  "  %row = sdiv i32 %tile, %iz\n"                                                                                   \
  "  %xOdd = srem i32 %ix, 2\n"                                                                                      \
  "  %column2 = shl i32 %column, 1\n"                                                                                \
  "  %xSrc = add i32 %column2, %xOdd\n"                                                                              \
  "  %xHalf = sdiv i32 %ix, 2\n"                                                                                     \
  "  %xHalfBit = and i32 %xHalf, 1\n"                                                                                \
  "  %row2 = shl i32 %row, 1\n"                                                                                      \
  "  %ySrc = add i32 %row2, %xHalfBit\n" LD("t", "%xSrc", "%ySrc", "0", "0") WRITE_ALL_OF("t", 0) END

// The index fragment must define %tile from %tileX, %iy and %iz, since GRID_REMAP uses that name
// right after it. Input z is the P of the formula and must not truncate to 0, because it is a
// divisor. For pixel (27, 5) with P = 10: %tileX is 3, the band is 2 * 2 + 1 = 5, and the tile is
// 50 + 1 + 2 = 53. That is column 3, row 5, so texel (7, 11) is read.
const char kGridRemap2[] = GRID_REMAP("8", "  %yHalf = sdiv i32 %iy, 2\n"
                                           "  %yOdd = srem i32 %iy, 2\n"
                                           "  %tileOdd = srem i32 %tileX, 2\n"
                                           "  %tileHalf = sdiv i32 %tileX, 2\n"
                                           "  %yHalf2 = shl i32 %yHalf, 1\n"
                                           "  %band = add i32 %yHalf2, %tileOdd\n"
                                           "  %bandRow = mul i32 %band, %iz\n"
                                           "  %tileHalf2 = shl i32 %tileHalf, 1\n"
                                           "  %partial = add i32 %bandRow, %yOdd\n"
                                           "  %tile = add i32 %partial, %tileHalf2\n");
// Each 16-pixel step in x advances the index by 2, and the low bit of y picks one of the pair. For
// pixel (19, 3) with P = 10: %tileX is 1, the row start is 10, and the tile is 2 + 1 + 10 = 13.
// Column 3 and row 1 then give texel (7, 3).
const char kGridRemap4[] = GRID_REMAP("16", "  %yHalf = sdiv i32 %iy, 2\n"
                                            "  %yOdd = srem i32 %iy, 2\n"
                                            "  %tileX2 = shl i32 %tileX, 1\n"
                                            "  %rowStart = mul i32 %yHalf, %iz\n"
                                            "  %partial = add i32 %tileX2, %yOdd\n"
                                            "  %tile = add i32 %partial, %rowStart\n");
// The index advances by one per 16 pixels in x and by P per two rows. Pixel (35, 6) with P = 10
// gives 3 * 10 + 2 = 32, so column 2, row 3 and texel (5, 7).
const char kGridRemap8[] = GRID_REMAP("16", "  %yHalf = sdiv i32 %iy, 2\n"
                                            "  %rowStart = mul i32 %yHalf, %iz\n"
                                            "  %tile = add i32 %rowStart, %tileX\n");
// As for 8 samples, but P is added per four rows: pixel (35, 9) with P = 10 gives 2 * 10 + 2 = 22,
// and so texel (5, 5).
const char kGridRemap16[] = GRID_REMAP("16", "  %yQuarter = sdiv i32 %iy, 4\n"
                                             "  %rowStart = mul i32 %yQuarter, %iz\n"
                                             "  %tile = add i32 %rowStart, %tileX\n");

/// The template of a count-selected builder; null outside 2, 4, 8, 16.
const char* bySampleCount(uint32_t sampleCount, const char* two, const char* four, const char* eight,
                          const char* sixteen) {
  switch (sampleCount) {
  case 2: return two;
  case 4: return four;
  case 8: return eight;
  case 16: return sixteen;
  default: return nullptr;
  }
}

/// The text of a text-template row; null for the others.
const char* templateText(const BlitShaderIdEntry& e) {
  // The option field has a different meaning in each family: it selects channel 1 for
  // SampledChannel but channel 0 for ReplicateChannel, and sample 0 alone for AverageResolve. A
  // new text family needs a case here, otherwise it reaches the default and blitShaderTemplate
  // reports that the id has no template.
  switch (e.builder) {
  case BlitTemplateFamily::SampledCopy: return sampledCopyTemplate(e.kind, e.depth, e.option);
  case BlitTemplateFamily::FetchCopy: return fetchCopyTemplate(e.kind, e.depth, e.option);
  case BlitTemplateFamily::SampledChannel: return sampledChannelTemplate(e.option);
  case BlitTemplateFamily::PerSampleCopy: return perSampleCopyTemplate(e.depth);
  case BlitTemplateFamily::AverageResolve: return averageResolveTemplate(e.count, e.option);
  case BlitTemplateFamily::McsResolve: return mcsResolveTemplate(e.count);
  case BlitTemplateFamily::SampleZero: return sampleZeroTemplate(e.depth);
  case BlitTemplateFamily::ReplicateRed: return replicateRedTemplate(e.option);
  case BlitTemplateFamily::ChannelToRed: return channelToRedTemplate(e.option);
  case BlitTemplateFamily::ReplicateChannel: return replicateChannelTemplate(e.option);
  case BlitTemplateFamily::XfbVertexCount: return xfbVertexCountTemplate();
  case BlitTemplateFamily::RgbFromRedTexels: return rgbFromRedTexelsTemplate(e.kind, e.option);
  case BlitTemplateFamily::ConstantColor: return constantColorTemplate(e.option);
  case BlitTemplateFamily::ConstantDepth: return constantDepthTemplate();
  case BlitTemplateFamily::RgbComponentFill: return rgbComponentFillTemplate();
  case BlitTemplateFamily::SampleGridRemap: return sampleGridRemapTemplate(e.count);
  default: return nullptr;
  }
}

} // namespace

const char* sampledCopyTemplate(BlitSurfaceKind, bool depth, bool saturate) {
  // Depth wins over saturate: with both set, the depth text is returned and nothing is clamped.
  // The returned pointer refers to a static array, so callers neither free it nor outlive it.
  return depth ? kSampledDepthCopy : saturate ? kSampledClampedCopy : kSampledCopy;
}

const char* fetchCopyTemplate(BlitSurfaceKind, bool depth, bool clampNegative) {
  return depth ? kFetchDepthCopy : clampNegative ? kFetchClampCopy : kFetchCopy;
}

const char* sampledChannelTemplate(bool useChannel1) { return useChannel1 ? kSampledChannel1 : kSampledChannel0; }

const char* perSampleCopyTemplate(bool depth) { return depth ? kPerSampleDepthCopy : kPerSampleColorCopy; }

const char* averageResolveTemplate(uint32_t sampleCount, bool sampleZeroOnly) {
  // Tested before the count, so a request for sample 0 alone succeeds even for a count that
  // bySampleCount would answer with null.
  if (sampleZeroOnly)
    return kSampleZeroColor;
  return bySampleCount(sampleCount, kAverage2, kAverage4, kAverage8, kAverage16);
}

const char* mcsResolveTemplate(uint32_t sampleCount) {
  return bySampleCount(sampleCount, kMcsResolve2, kMcsResolve4, kMcsResolve8, kMcsResolve16);
}

const char* sampleZeroTemplate(bool depth) { return depth ? kSampleZeroDepth : kSampleZeroColor; }

const char* replicateRedTemplate(bool perSample) { return perSample ? kReplicateRedPerSample : kReplicateRed; }

const char* channelToRedTemplate(bool multisampleSource) {
  return multisampleSource ? kChannelToRedMultisample : kChannelToRed;
}

// True selects channel 0 here, the reverse of sampledChannelTemplate, where true selects channel
// 1.
const char* replicateChannelTemplate(bool useChannel0) { return useChannel0 ? kReplicateChannel0 : kReplicateChannel1; }

const char* xfbVertexCountTemplate() { return kXfbVertexCount; }

const char* rgbFromRedTexelsTemplate(BlitSurfaceKind, bool bgr) { return bgr ? kBgrFromRed : kRgbFromRed; }

const char* constantColorTemplate(bool saturate) { return saturate ? kConstantColorSaturated : kConstantColor; }

const char* constantDepthTemplate() { return kConstantDepth; }

const char* rgbComponentFillTemplate() { return kRgbComponentFill; }

const char* sampleGridRemapTemplate(uint32_t sampleCount) {
  return bySampleCount(sampleCount, kGridRemap2, kGridRemap4, kGridRemap8, kGridRemap16);
}

bool sampleLayoutTemplate(uint32_t sampleCount, InternalShaderTemplate& out) {
  // Borrows bySampleCount as a test of the count. The literals merely provide non-null pointers
  // and their contents are not read. On a false return the caller's out has not been touched.
  if (!bySampleCount(sampleCount, "", "", "", ""))
    return false;
  // Resetting first matters because addConstant appends at constantCount: a reused object would
  // otherwise keep its old constants and perhaps a text pointer next to the bitcode.
  out = InternalShaderTemplate{};
  out.bitcode = kSampleLayoutBitcode;
  out.bitcodeSize = kSampleLayoutBitcodeSize;
  // All four constants are set, not just the matching one, because a comparison yields 1 or 0 and
  // each value is stored explicitly. For 4 samples the values are 0, 1, 0, 0.
  out.addConstant("Is2Samples", sampleCount == 2);
  out.addConstant("Is4Samples", sampleCount == 4);
  out.addConstant("Is8Samples", sampleCount == 8);
  out.addConstant("Is16Samples", sampleCount == 16);
  return true;
}

void queryResultTemplate(uint64_t timestampFactor, InternalShaderTemplate& out) {
  out = InternalShaderTemplate{};
  out.bitcode = kQueryResultBitcode;
  out.bitcodeSize = kQueryResultBitcodeSize;
  // The nine calls in this function fill the constant arrays exactly. Adding a tenth requires
  // raising kMaxInternalShaderConstants first, as addConstant stores at the next index without
  // comparing it with the capacity.
  out.addConstant("TimestampBits", kQueryTimestampBits);
  out.addConstant("TimestampToNanosecondsFactor", timestampFactor);
  // The flag masks are given to the module as constants, so the QueryResultFlag values here and
  // the flags placed in push constant 0 must stay in step.
  out.addConstant("QueryStatusBit", QueryResultFlag::Status);
  out.addConstant("QueryTimestampBit", QueryResultFlag::Timestamp);
  out.addConstant("QueryTimeElapsedBit", QueryResultFlag::TimeElapsed);
  out.addConstant("QueryDifferenceBit", QueryResultFlag::Difference);
  out.addConstant("QueryDifferenceAnyBit", QueryResultFlag::DifferenceAny);
  out.addConstant("ResultIssignedBit", QueryResultFlag::ResultIsSigned);
  out.addConstant("ResultIs32Bit", QueryResultFlag::ResultIs32Bit);
}

void pixelTransferTemplate(InternalShaderTemplate& out) {
  // Clears any text and constants from earlier use, leaving the default pixel stage and a constant
  // count of 0.
  out = InternalShaderTemplate{};
  out.bitcode = kPixelTransferBitcode;
  out.bitcodeSize = kPixelTransferBitcodeSize;
}

bool blitShaderTemplate(uint32_t id, uint64_t timestampFactor, InternalShaderTemplate& out) {
  const BlitShaderIdEntry& entry = blitShaderIdEntry(id);
  // The bitcode families fill out themselves and return at once; everything else goes on to the
  // text lookup. The timestamp factor matters for the query-result case alone.
  switch (entry.builder) {
  case BlitTemplateFamily::SampleLayout: return sampleLayoutTemplate(entry.count, out);
  case BlitTemplateFamily::QueryResult: queryResultTemplate(timestampFactor, out); return true;
  case BlitTemplateFamily::PixelTransfer: pixelTransferTemplate(out); return true;
  default: break;
  }
  // Text templates keep the defaults for stage and constants, so the text pointer is the one field
  // to set. If the lookup finds nothing, out is left reset with a null text and the result is
  // false, unlike a rejected sample-layout count, which leaves out as it was.
  out = InternalShaderTemplate{};
  out.text = templateText(entry);
  return out.text != nullptr;
}

} // namespace qa
