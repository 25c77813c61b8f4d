// Texture-environment program keys, slots and token streams.
#include "core/arb/TexEnvProgram.h"

#include "core/arb/ArbInstructions.h"
#include "core/resources/TextureEnvironment.h"

#include <GL/glcorearb.h>

#include <cstring>

namespace qa {

namespace {

// Codes of the texture environment.
constexpr uint32_t kModeReplace = 0, kModeModulate = 1, kModeDecal = 2, kModeBlend = 3, kModeAdd = 4,
                   kModeCombine = 5;
// These codes index kUsedArguments and kArgumentCount, masked to three bits, so the numbering and
// the order of those two tables must change together.
constexpr uint32_t kCombineModulate = 0, kCombineReplace = 1, kCombineAdd = 2, kCombineAddSigned = 3,
                   kCombineInterpolate = 4, kCombineSubtract = 5, kCombineDot3Rgb = 6, kCombineDot3Rgba = 7;
// Source values from kTexEnvSourceUnitBase upward name the texel of a given texture unit, which
// sourceRegister resolves in its default case.
constexpr uint32_t kSourceTexture = 0, kSourceConstant = 1, kSourcePrimary = 2, kSourcePrevious = 3;
// Operand codes 0 and 1 read alpha, 2 and 3 read colour; in both pairs the odd code is the
// one-minus form, which is what kInvertedOperand records.
constexpr uint32_t kOperandSrcAlpha = 0, kOperandOneMinusSrcAlpha = 1;

constexpr uint8_t kInvertedOperand[4] = {0, 1, 0, 1};
// Bit j is set when the combine function reads argument j: 1 is argument 0 alone, 3 is arguments 0
// and 1, 7 is all three. The number of set bits must equal the entry in kArgumentCount, since the
// key builder uses the masks and the code writer the counts.
constexpr uint8_t kUsedArguments[8] = {3, 1, 3, 3, 7, 3, 3, 3};
constexpr uint8_t kArgumentCount[8] = {2, 1, 2, 2, 3, 2, 2, 2};

struct BaseFormatCode {
  uint32_t format;
  uint32_t code;
};
// Base formats of the compatibility profile and of normalised signed
// textures that the core header does not name.
constexpr uint32_t kRedSnorm = 0x8F90, kRgSnorm = 0x8F91, kRgbSnorm = 0x8F92, kRgbaSnorm = 0x8F93;
constexpr uint32_t kLuminance = 0x1909, kLuminanceAlpha = 0x190A, kIntensity = 0x8049;
// The codes are packed into five bits of the unit key, so a new one must stay below 32.
// formatClass and isRgbaFormat switch on the same numbers and need a matching case.
constexpr BaseFormatCode kBaseFormatCodes[] = {
    {GL_RED, 1},          {GL_ALPHA, 4},        {GL_RGB, 5},           {GL_RGBA, 7},
    {GL_RG, 10},          {GL_RGBA_INTEGER, 11}, {GL_RGB_INTEGER, 12}, {GL_RG_INTEGER, 13},
    {GL_RED_INTEGER, 14}, {kRgbaSnorm, 17},     {kRgbSnorm, 18},       {kRgSnorm, 19},
    {kRedSnorm, 20},      {kIntensity, 21},     {kLuminance, 22},      {kLuminanceAlpha, 23},
};

// Keeps the low bits of a value, so an oversized field is cut instead of spilling into its
// neighbour: 0x1F in 4 bits becomes 0xF. The width must be below 32, as a shift by 32 is
// undefined.
uint32_t lowBits(uint32_t value, uint32_t bits) { return value & ((1u << bits) - 1); }

// Registers of the generated programs.
constexpr uint32_t kFileOutput = 1, kFileTemp = 2, kFileParam = 3, kFileAttrib = 4;
// Temporary 9 carries the colour from stage to stage and is what the output moves read. The texel
// of unit u sits in temporary u, so the fixed registers here must not collide with unit numbers.
constexpr uint32_t kRunningColor = 9;
// Inverted combine arguments 0 to 2 take temporaries 10 to 12, just below the scratch pair at 13
// and 14, so preparing an argument cannot overwrite a function's scratch values.
constexpr uint32_t kInvertedBase = 10;
constexpr uint32_t kScratch0 = 13, kScratch1 = 14;
constexpr uint32_t kPixelTexel = 16;
constexpr uint32_t kAttribPrimary = 9, kAttribSecondary = 10, kAttribPixelCoord = 13;
constexpr uint32_t kPixelTextureUnit = 13;

// Write masks with bit 0 for x up to bit 3 for w, in the position destination() expects.
constexpr uint32_t kMaskXyz = 0x7, kMaskW = 0x8, kMaskAll = 0xF;

// A source register with its component selectors (0 to 3 for x to w) and sign. The helpers return
// changed copies, so one operand can be reused in several forms within an instruction.
struct Operand {
  uint32_t file = 0;
  uint32_t index = 0;
  uint8_t swizzle[4] = {0, 1, 2, 3};
  bool negate = false;

  // Replaces the selectors instead of composing with them: splat(3) on an operand already swizzled
  // still reads register component w.
  Operand splat(uint8_t c) const {
    Operand o = *this;
    for (uint8_t& s : o.swizzle)
      s = c;
    return o;
  }
  // Flips the sign, so negating twice gives back the original operand.
  Operand negated() const {
    Operand o = *this;
    o.negate = !o.negate;
    return o;
  }
  Operand swizzled(uint8_t x, uint8_t y, uint8_t z, uint8_t w) const {
    Operand o = *this;
    o.swizzle[0] = x, o.swizzle[1] = y, o.swizzle[2] = z, o.swizzle[3] = w;
    return o;
  }
};

Operand temp(uint32_t index) { return {kFileTemp, index}; }
Operand attrib(uint32_t index) { return {kFileAttrib, index}; }
Operand param(uint32_t slot) { return {kFileParam, slot}; }

struct Destination {
  uint32_t file;
  uint32_t index;
  uint32_t mask;
};

Destination r9(uint32_t mask) { return {kFileTemp, kRunningColor, mask}; }

// Appends instruction tokens to the program and keeps its instruction counters. Construction
// clears the tokens but not the counters, so the caller has to start from a fresh program, and
// that program must outlive the writer.
class StreamWriter {
public:
  explicit StreamWriter(GeneratedTexEnvProgram& program) : program(program) { program.tokens.clear(); }

  void raw(uint32_t word) { program.tokens.push_back(word); }

  void alu(uint32_t opcode, const Destination& d, std::initializer_list<Operand> sources) {
    ++program.aluInstructions;
    // The word count takes in the header itself, the destination and the sources: an instruction
    // with two sources is 4 words long.
    header(uint32_t(2 + sources.size()), opcode, uint32_t(sources.size()), ++number);
    destination(d);
    for (const Operand& s : sources)
      source(s);
  }

  // Emits header, destination, coordinate, then the unit and target as plain words. The header's
  // count of 3 covers the first three of these.
  void texture(uint32_t opcode, const Destination& d, const Operand& coord, uint32_t unit, uint32_t target) {
    ++program.textureInstructions;
    header(3, opcode, 1, ++number);
    destination(d);
    source(coord);
    raw(unit);
    raw(target);
  }

  void kill(const Operand& s) {
    // A kill has no destination and is counted with the texture instructions, not the arithmetic
    // ones.
    ++program.textureInstructions;
    header(3, kArbOpKIL, 1, ++number);
    source(s);
  }

  /// The output moves share one number.
  void outputs(uint32_t count) {
    // However many outputs are written, the group adds one arithmetic instruction and uses one
    // instruction number.
    ++program.aluInstructions;
    const uint32_t shared = ++number;
    for (uint32_t i = 0; i < count; ++i) {
      header(3, kArbOpMOV, 1, shared);
      destination({kFileOutput, i, kMaskAll});
      source(temp(kRunningColor));
    }
  }

private:
  // Bits 0-7 hold the word count, 8-15 the opcode, 16-19 the source count and 20-31 the
  // instruction number. A first instruction with two sources gives 0x00120004 plus the opcode
  // shifted left by 8. Numbers above 4095 wrap in their twelve bits.
  void header(uint32_t words, uint32_t opcode, uint32_t sources, uint32_t n) {
    raw(lowBits(words, 8) | lowBits(opcode, 8) << 8 | lowBits(sources, 4) << 16 | lowBits(n, 12) << 20);
  }
  // Register index in bits 0-9, file from bit 10, write mask in bits 16-19. Temporary 9 with mask
  // xyz gives 9 + 0x800 + 0x70000 = 0x70809.
  void destination(const Destination& d) { raw(lowBits(d.index, 10) | d.file << 10 | lowBits(d.mask, 4) << 16); }
  // The index and file sit as in a destination; the four selectors follow at three bits apiece
  // from bit 16, and the sign is bit 28. Temporary 9 read without swizzle or sign encodes as
  // 0x06880809.
  void source(const Operand& s) {
    uint32_t word = lowBits(s.index, 10) | s.file << 10 | uint32_t(s.negate) << 28;
    for (uint32_t i = 0; i < 4; ++i)
      word |= uint32_t(s.swizzle[i] & 7) << (16 + 3 * i);
    raw(word);
  }

  GeneratedTexEnvProgram& program;
  // Incremented before use, so the first instruction is number 1.
  uint32_t number = 0;
};

// Stages of the modes other than combine, by base-format class.
enum FormatClass : uint8_t { kColorOnly = 1, kColorAlpha = 2, kIntensityClass = 4, kAlphaOnly = 8, kLuminanceClass = 16 };

// Maps a base-format code to one class bit; being bits, several classes can share a table row.
// Luminance has a class of its own because decal treats it unlike the other alpha-less formats. A
// code with no case gives 0, for which stageRow finds no row.
FormatClass formatClass(uint32_t code) {
  switch (code) {
  case 1: case 5: case 10: case 12: case 13: case 14: case 18: case 19: case 20:
    return kColorOnly;
  case 22:
    return kLuminanceClass;
  case 7: case 11: case 17: case 23:
    return kColorAlpha;
  case 21:
    return kIntensityClass;
  case 4:
    return kAlphaOnly;
  default:
    return FormatClass(0);
  }
}
constexpr uint8_t kAnyColorOnly = kColorOnly | kLuminanceClass;

// kNone has to stay the zero value: sources left out of a table row are zero-filled and must read
// as absent.
enum StageOperand : uint8_t { kNone, kPrev, kNegPrev, kTex, kTexW, kColor, kR13 };

// One instruction template of a fixed mode. The operands are symbolic because the real registers
// and parameter slots depend on the unit and are filled in by stageOperand.
struct StageInstruction {
  uint32_t opcode;
  uint32_t destination; // temporary index
  uint32_t mask;
  StageOperand sources[3];
  /// Saturated while colour clamping is in effect.
  bool clamps;
};

// The instructions for one mode and a set of format classes. Rows shorter than three instructions
// end in zero-filled entries, which writeFixedStage skips.
struct StageRow {
  uint32_t mode;
  uint8_t classes;
  /// Decal's four-component case, which luminance-alpha does not share.
  bool rgbaOnly;
  StageInstruction instructions[3];
};

constexpr uint32_t kMul = kArbOpMUL, kMov = kArbOpMOV, kAdd = kArbOpADD, kMad = kArbOpMAD;
constexpr uint32_t kR9 = kRunningColor;

// The first matching row wins, so decal's rgbaOnly row must stay ahead of the general decal row,
// which also accepts kColorAlpha. The previous colour may itself be R9, so instructions writing R9
// in one row use separate components and a later one still reads old values. Blend is prev +
// (colour - prev) * tex: with prev 0.2, colour 1 and tex 0.5, R13 becomes 0.8 and the result 0.6.
constexpr StageRow kStageRows[] = {
    {kModeReplace, kAnyColorOnly, false, {{kMov, kR9, kMaskW, {kPrev}, false}, {kMov, kR9, kMaskXyz, {kTex}, false}}},
    {kModeReplace, kAlphaOnly, false, {{kMov, kR9, kMaskXyz, {kPrev}, false}, {kMov, kR9, kMaskW, {kTex}, false}}},
    {kModeReplace, kColorAlpha | kIntensityClass, false, {{kMov, kR9, kMaskAll, {kTex}, false}}},
    {kModeModulate, kAnyColorOnly, false,
     {{kMul, kR9, kMaskXyz, {kPrev, kTex}, false}, {kMov, kR9, kMaskW, {kPrev}, false}}},
    {kModeModulate, kAlphaOnly, false, {{kMul, kR9, kMaskW, {kPrev, kTex}, false}, {kMov, kR9, kMaskXyz, {kPrev}, false}}},
    {kModeModulate, kColorAlpha | kIntensityClass, false, {{kMul, kR9, kMaskAll, {kPrev, kTex}, false}}},
    {kModeDecal, kColorOnly, false, {{kMov, kR9, kMaskXyz, {kTex}, false}, {kMov, kR9, kMaskW, {kPrev}, false}}},
    {kModeDecal, kColorAlpha, true,
     {{kAdd, kScratch0, kMaskXyz, {kTex, kNegPrev}, false},
      {kMad, kR9, kMaskXyz, {kR13, kTexW, kPrev}, false},
      {kMov, kR9, kMaskW, {kPrev}, false}}},
    {kModeDecal, kAlphaOnly | kIntensityClass | kLuminanceClass | kColorAlpha, false,
     {{kMov, kR9, kMaskXyz, {kPrev}, false}, {kMov, kR9, kMaskW, {kTex}, false}}},
    {kModeBlend, kAnyColorOnly, false,
     {{kAdd, kScratch0, kMaskXyz, {kColor, kNegPrev}, false},
      {kMad, kR9, kMaskXyz, {kR13, kTex, kPrev}, false},
      {kMov, kR9, kMaskW, {kPrev}, false}}},
    {kModeBlend, kColorAlpha, false,
     {{kAdd, kScratch0, kMaskXyz, {kColor, kNegPrev}, false},
      {kMad, kR9, kMaskXyz, {kR13, kTex, kPrev}, false},
      {kMul, kR9, kMaskW, {kPrev, kTex}, false}}},
    {kModeBlend, kIntensityClass, false,
     {{kAdd, kScratch0, kMaskAll, {kColor, kNegPrev}, false}, {kMad, kR9, kMaskAll, {kR13, kTex, kPrev}, false}}},
    {kModeBlend, kAlphaOnly, false, {{kMul, kR9, kMaskW, {kPrev, kTex}, false}, {kMov, kR9, kMaskXyz, {kPrev}, false}}},
    {kModeAdd, kAnyColorOnly, false, {{kAdd, kR9, kMaskXyz, {kPrev, kTex}, true}, {kMov, kR9, kMaskW, {kPrev}, false}}},
    {kModeAdd, kColorAlpha, false, {{kAdd, kR9, kMaskXyz, {kPrev, kTex}, true}, {kMul, kR9, kMaskW, {kPrev, kTex}, false}}},
    {kModeAdd, kIntensityClass, false, {{kAdd, kR9, kMaskAll, {kPrev, kTex}, true}}},
    {kModeAdd, kAlphaOnly, false, {{kMul, kR9, kMaskW, {kPrev, kTex}, false}, {kMov, kR9, kMaskXyz, {kPrev}, false}}},
};

// Codes 7, 11 and 17 are the plain, integer and signed normalised RGBA formats. Luminance-alpha,
// code 23, shares their class but is kept out here.
bool isRgbaFormat(uint32_t code) { return code == 7 || code == 11 || code == 17; }

// Returns null for a format without a class or a mode without a row; the row is static and belongs
// to the table.
const StageRow* stageRow(uint32_t mode, uint32_t code) {
  const FormatClass cls = formatClass(code);
  if (!cls)
    return nullptr;
  for (const StageRow& row : kStageRows) {
    if (row.mode != mode || !(row.classes & cls))
      continue;
    if (row.rgbaOnly && !isRgbaFormat(code))
      continue;
    return &row;
  }
  return nullptr;
}

// What one stage needs to turn symbolic operands into registers. prev is fixed when the stage
// starts and does not follow writes to R9, so from the second stage on it names the very register
// being overwritten and the order of writes matters.
struct StageContext {
  StreamWriter& out;
  const TexEnvProgramKey& key;
  uint32_t unit;
  Operand prev;
  bool clamp;
  Operand tex() const { return temp(unit); }
  Operand color() const { return param(key.colorSlots[unit].slot); }
  Operand inverted() const { return param(key.invertedColorSlots[unit].slot); }
  Operand scale() const { return param(key.scaleSlot); }
  Operand signedAdd() const { return param(key.signedAddSlot); }
};

Operand stageOperand(const StageContext& c, StageOperand which) {
  switch (which) {
  case kPrev:
    return c.prev;
  case kNegPrev:
    return c.prev.negated();
  case kTex:
    return c.tex();
  case kTexW:
    return c.tex().splat(3);
  case kColor:
    return c.color();
  case kR13:
    return temp(kScratch0);
  default:
    return Operand{};
  }
}

void writeFixedStage(StageContext& c, uint32_t mode, uint32_t code) {
  const StageRow* row = stageRow(mode, code);
  if (!row)
    return;
  for (const StageInstruction& instruction : row->instructions) {
    // Testing the mask as well as the opcode keeps a real instruction whose opcode happens to be
    // numbered 0.
    if (!instruction.opcode && !instruction.mask)
      continue;
    // The saturated form of an opcode is taken to be the next number up. The combine functions
    // rely on the same numbering for ADD, MUL and DP3.
    const uint32_t opcode = instruction.opcode + (instruction.clamps && c.clamp ? 1 : 0);
    const Destination d{kFileTemp, instruction.destination, instruction.mask};
    // An absent source yields a default operand here, which is harmless because the choice below
    // passes on just the sources the row names.
    const Operand a = stageOperand(c, instruction.sources[0]);
    const Operand b = stageOperand(c, instruction.sources[1]);
    const Operand e = stageOperand(c, instruction.sources[2]);
    if (instruction.sources[2] != kNone)
      c.out.alu(opcode, d, {a, b, e});
    else if (instruction.sources[1] != kNone)
      c.out.alu(opcode, d, {a, b});
    else
      c.out.alu(opcode, d, {a});
  }
}

// Another unit's texel can be read directly because generateTexEnvProgram emits the texture
// fetches before the first stage.
Operand sourceRegister(const StageContext& c, uint32_t source) {
  switch (source) {
  case kSourceTexture:
    return c.tex();
  case kSourceConstant:
    return c.color();
  case kSourcePrimary:
    return attrib(kAttribPrimary);
  case kSourcePrevious:
    return c.prev;
  default:
    return temp(source - kTexEnvSourceUnitBase);
  }
}

/// Argument j of a combine side: the register its source names, read as
/// its operand says, inverted into R(10 + j) unless a constant's inverse
/// has a slot of its own.
Operand combineArgument(StageContext& c, uint32_t source, uint32_t operand, bool alphaSide, uint32_t j) {
  // The alpha side reads alpha whatever its operand code says; the colour side does so for operand
  // codes 0 and 1.
  const bool alphaRead = alphaSide || operand == kOperandSrcAlpha || operand == kOperandOneMinusSrcAlpha;
  // A constant's inverse is already computed by texEnvParameterValues, so it costs no instruction
  // and no temporary. This is why forEachConstantNeed leaves constants out when it looks for
  // inversions.
  if (kInvertedOperand[operand & 3] && source == kSourceConstant)
    return alphaRead ? c.inverted().splat(3) : c.inverted();
  Operand reg = sourceRegister(c, source);
  if (alphaRead)
    reg = reg.splat(3);
  if (!kInvertedOperand[operand & 3])
    return reg;
  // Computes 1 - value using the w component of the scale constant, which is 1: 0.3 becomes 0.7.
  // For an alpha read the value was replicated first, so each component of the temporary holds the
  // inverted alpha.
  c.out.alu(kArbOpADD, {kFileTemp, kInvertedBase + j, kMaskAll}, {reg.negated(), c.scale().splat(3)});
  return alphaRead ? temp(kInvertedBase + j).splat(3) : temp(kInvertedBase + j);
}

// Writes the function's result to d, whose mask decides which components it reaches. Saturation is
// applied to the sums, the difference and the dot product; replace, modulate and interpolate give
// values within 0 to 1 for inputs in that range.
void writeCombineFunction(StageContext& c, uint32_t function, const Destination& d, const Operand (&a)[3]) {
  const uint32_t sat = c.clamp ? 1 : 0;
  const Destination scratch0{kFileTemp, kScratch0, kMaskAll};
  const Destination scratch1{kFileTemp, kScratch1, kMaskAll};
  switch (function) {
  case kCombineReplace:
    c.out.alu(kArbOpMOV, d, {a[0]});
    return;
  case kCombineModulate:
    c.out.alu(kArbOpMUL, d, {a[0], a[1]});
    return;
  case kCombineAdd:
    c.out.alu(kArbOpADD + sat, d, {a[0], a[1]});
    return;
  case kCombineAddSigned:
    // The plain sum must stay unsaturated until 0.5, the y component of the signed-add constant,
    // is taken off. For 0.75 + 0.5 the result is 0.75; clamping the sum to 1 first would give 0.5.
    c.out.alu(kArbOpADD, scratch0, {a[0], a[1]});
    c.out.alu(kArbOpADD + sat, d, {temp(kScratch0), c.signedAdd().splat(1).negated()});
    return;
  case kCombineInterpolate:
    // Interpolation as a1 + a2 * (a0 - a1): with a0 = 1, a1 = 0.2 and a2 = 0.5 the scratch value
    // is 0.8 and the result 0.6.
    c.out.alu(kArbOpADD, scratch0, {a[0], a[1].negated()});
    c.out.alu(kArbOpMAD, d, {a[2], temp(kScratch0), a[1]});
    return;
  case kCombineSubtract:
    c.out.alu(kArbOpADD + sat, d, {a[0], a[1].negated()});
    return;
  default:
    // Both dot-product functions land here. Each argument is expanded from 0..1 to -1..1 as 2a -
    // 1, with 2 and 1 taken from y and x of the scale constant, so a component of 0.5 contributes
    // nothing.
    c.out.alu(kArbOpMAD, scratch0, {a[0], c.scale().splat(1), c.scale().splat(0).negated()});
    c.out.alu(kArbOpMAD, scratch1, {a[1], c.scale().splat(1), c.scale().splat(0).negated()});
    c.out.alu(kArbOpDP3 + sat, d, {temp(kScratch0), temp(kScratch1)});
    return;
  }
}

void writeCombineSide(StageContext& c, const TexEnvUnitFields& unit, bool alphaSide, const Destination& d) {
  const uint32_t function = alphaSide ? unit.combineAlpha : unit.combineRgb;
  const uint32_t* sources = alphaSide ? unit.sourceAlpha : unit.sourceRgb;
  const uint32_t* operands = alphaSide ? unit.operandAlpha : unit.operandRgb;
  Operand arguments[3];
  // Arguments the function does not read are left unbuilt, so they emit no inversion.
  // forEachConstantNeed walks the same count; if the two differed, an instruction could refer to a
  // scale slot that was not assigned.
  for (uint32_t j = 0; j < kArgumentCount[function & 7]; ++j)
    arguments[j] = combineArgument(c, sources[j], operands[j], alphaSide, j);
  writeCombineFunction(c, function, d, arguments);
}

void writeCombineStage(StageContext& c, const TexEnvUnitFields& unit) {
  // This function puts the dot product into alpha too, so the unit's alpha combine settings are
  // not looked at.
  if (unit.combineRgb == kCombineDot3Rgba) {
    writeCombineSide(c, unit, false, r9(kMaskAll));
  } else {
    // Colour can be written before alpha even when the previous colour is R9: this write leaves w
    // alone, and the alpha side reads just the w component of its sources.
    writeCombineSide(c, unit, false, r9(kMaskXyz));
    writeCombineSide(c, unit, true, r9(kMaskW));
  }
  if (unit.rgbScale == 0 && unit.alphaScale == 0)
    return;
  // The scale codes serve directly as component selectors into {1, 2, 4, 1}. A colour code of 1
  // and an alpha code of 2 select y, y, y, z and multiply by 2, 2, 2, 4.
  const uint8_t s = uint8_t(unit.rgbScale), a = uint8_t(unit.alphaScale);
  c.out.alu(kArbOpMUL + (c.clamp ? 1 : 0), r9(kMaskAll),
            {temp(kRunningColor), c.scale().swizzled(s, s, s, a)});
}

/// The scale and signed-add needs of one combine unit, in the order the
/// slots are given.
template <typename Need> void forEachConstantNeed(const TexEnvUnitFields& unit, Need need) {
  // Mirrors writeCombineStage, which skips the alpha side for this function. The conditions below
  // have to match what the stage writer emits; need may be called repeatedly for the same
  // constant, and callers keep the first call.
  const bool oneSide = unit.combineRgb == kCombineDot3Rgba;
  for (uint32_t side = 0; side < (oneSide ? 1u : 2u); ++side) {
    const uint32_t function = side ? unit.combineAlpha : unit.combineRgb;
    const uint32_t* sources = side ? unit.sourceAlpha : unit.sourceRgb;
    const uint32_t* operands = side ? unit.operandAlpha : unit.operandRgb;
    for (uint32_t j = 0; j < kArgumentCount[function & 7]; ++j)
      if (kInvertedOperand[operands[j] & 3] && sources[j] != kSourceConstant)
        need(false);
    if (function == kCombineAddSigned)
      need(true);
    if (function == kCombineDot3Rgb || function == kCombineDot3Rgba)
      need(false);
  }
  if (unit.rgbScale != 0 || unit.alphaScale != 0)
    need(false);
}

// One slot serves several uses: x is the 1 subtracted in dot products, y their factor 2 and the
// scale 2, z the scale 4, and w the 1 from which arguments are inverted.
constexpr std::array<float, 4> kScaleConstant = {1.0f, 2.0f, 4.0f, 1.0f};
// The signed-add function reads the y component, 0.5.
constexpr std::array<float, 4> kSignedAddConstant = {0.0f, 0.5f, 0.25f, 0.125f};

uint32_t keyUnitCount(uint32_t unitCount) { return unitCount < kTexEnvKeyUnits ? unitCount : kTexEnvKeyUnits; }

} // namespace

// Packs a unit into eight bytes: six 4-bit sources, then three 2-bit colour operands, then a
// 32-bit word. First and second colour sources 1 and 3 give byte 0 the value 0x31.
// unpackTexEnvUnitKey must change with this layout.
TexEnvUnitKey packTexEnvUnitKey(const TexEnvUnitFields& f) {
  TexEnvUnitKey key{};
  key.bytes[0] = uint8_t(lowBits(f.sourceRgb[0], 4) | lowBits(f.sourceRgb[1], 4) << 4);
  key.bytes[1] = uint8_t(lowBits(f.sourceRgb[2], 4) | lowBits(f.sourceAlpha[0], 4) << 4);
  key.bytes[2] = uint8_t(lowBits(f.sourceAlpha[1], 4) | lowBits(f.sourceAlpha[2], 4) << 4);
  key.bytes[3] = uint8_t(lowBits(f.operandRgb[0], 2) | lowBits(f.operandRgb[1], 2) << 2 |
                         lowBits(f.operandRgb[2], 2) << 4);
  // From bit 0 up: mode 4 bits, three alpha operands 2 each, the two combine functions 4 each, the
  // two scales 2 each, base format 5, projective, shadow, and target 3, filling the word exactly.
  const uint32_t word = lowBits(f.mode, 4) | lowBits(f.operandAlpha[0], 2) << 4 | lowBits(f.operandAlpha[1], 2) << 6 |
                        lowBits(f.operandAlpha[2], 2) << 8 | lowBits(f.combineRgb, 4) << 10 |
                        lowBits(f.combineAlpha, 4) << 14 | lowBits(f.rgbScale, 2) << 18 |
                        lowBits(f.alphaScale, 2) << 20 | lowBits(f.baseFormat, 5) << 22 |
                        uint32_t(f.projective) << 27 | uint32_t(f.shadow) << 28 | lowBits(f.target, 3) << 29;
  std::memcpy(key.bytes + 4, &word, 4);
  return key;
}

TexEnvUnitFields unpackTexEnvUnitKey(const TexEnvUnitKey& key) {
  TexEnvUnitFields f;
  f.sourceRgb[0] = lowBits(key.bytes[0], 4);
  f.sourceRgb[1] = key.bytes[0] >> 4u;
  f.sourceRgb[2] = lowBits(key.bytes[1], 4);
  f.sourceAlpha[0] = key.bytes[1] >> 4u;
  f.sourceAlpha[1] = lowBits(key.bytes[2], 4);
  f.sourceAlpha[2] = key.bytes[2] >> 4u;
  for (uint32_t j = 0; j < 3; ++j)
    f.operandRgb[j] = lowBits(key.bytes[3] >> (2 * j), 2);
  uint32_t word = 0;
  std::memcpy(&word, key.bytes + 4, 4);
  f.mode = lowBits(word, 4);
  for (uint32_t j = 0; j < 3; ++j)
    f.operandAlpha[j] = lowBits(word >> (4 + 2 * j), 2);
  f.combineRgb = lowBits(word >> 10, 4);
  f.combineAlpha = lowBits(word >> 14, 4);
  f.rgbScale = lowBits(word >> 18, 2);
  f.alphaScale = lowBits(word >> 20, 2);
  f.baseFormat = lowBits(word >> 22, 5);
  f.projective = (word >> 27 & 1) != 0;
  f.shadow = (word >> 28 & 1) != 0;
  // The target occupies the top three bits, so the shift alone isolates it.
  f.target = word >> 29;
  return f;
}

// Compares raw bytes, padding and unused units included, so equal state gives equal keys just
// because buildTexEnvProgramKey zeroes the whole key first.
bool operator==(const TexEnvProgramKey& a, const TexEnvProgramKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Folds the key word by word as h = 2h XOR word; words 3 and 5 give 6 XOR 5 = 3. The copy needs
// the key's size to be a multiple of four.
uint32_t hashTexEnvProgramKey(const TexEnvProgramKey& key) {
  uint32_t words[sizeof key / 4];
  std::memcpy(words, &key, sizeof key);
  uint32_t h = words[0];
  for (uint32_t i = 1; i < sizeof key / 4; ++i)
    h = (h << 1) ^ words[i];
  return h;
}

uint32_t texEnvBaseFormatCode(uint32_t baseInternalFormat) {
  for (const BaseFormatCode& row : kBaseFormatCodes)
    if (row.format == baseInternalFormat)
      return row.code;
  return kTexEnvOtherFormat;
}

// Builds the key in three steps: which units need their constant colour or its inverse, the packed
// fields of the enabled units, and last the parameter slots, which depend on both. in.units is
// indexed for every key unit, even when unitCount is smaller.
void buildTexEnvProgramKey(const TexEnvKeyInputs& in, TexEnvProgramKey& key) {
  std::memset(&key, 0, sizeof key);
  const uint32_t count = keyUnitCount(in.unitCount);
  for (uint32_t u = 0; in.textureEnabledAny && u < count; ++u) {
    const TexEnvKeyUnit& unit = in.units[u];
    if (!unit.resolved || !unit.environment)
      continue;
    const TexEnvUnitState& env = *unit.environment;
    if (env.envMode == TexEnvCombine) {
      // An argument counts as used when either the colour or the alpha function reads it.
      const uint32_t used = kUsedArguments[env.combineRgb & 7] | kUsedArguments[env.combineAlpha & 7];
      for (uint32_t j = 0; j < 3; ++j) {
        if (!(used >> j & 1) || (env.sourceRgb[j] != int32_t(kSourceConstant) &&
                                 env.sourceAlpha[j] != int32_t(kSourceConstant)))
          continue;
        // Both operands are weighed as soon as either side names the constant, so the masks cover
        // at least what combineArgument reads. A plain colour operand with an inverted alpha
        // operand sets both masks, and the unit then gets two slots.
        const bool rgbInverted = kInvertedOperand[env.operandRgb[j] & 3] != 0;
        const bool alphaInverted = kInvertedOperand[env.operandAlpha[j] & 3] != 0;
        if (rgbInverted || alphaInverted)
          key.invertedConstantMask |= 1u << u;
        if (!rgbInverted || !alphaInverted)
          key.constantColorMask |= 1u << u;
      }
    } else if (env.envMode == TexEnvBlend && unit.baseInternalFormat != GL_ALPHA) {
      // The alpha-only blend row is the one blend row that does not read the constant colour,
      // hence the format test.
      key.constantColorMask |= 1u << u;
    }
  }
  for (uint32_t u = 0; u < kTexEnvKeyUnits; ++u) {
    const TexEnvKeyUnit& unit = in.units[u];
    if (!(in.enabledUnits >> u & 1) || !unit.environment)
      continue;
    const TexEnvUnitState& env = *unit.environment;
    TexEnvUnitFields f;
    f.mode = uint32_t(env.envMode);
    // Combine fields are copied for combine mode alone, so leftover combine settings do not give a
    // fixed-mode unit a different key.
    if (env.envMode == TexEnvCombine) {
      for (uint32_t j = 0; j < 3; ++j) {
        f.sourceRgb[j] = uint32_t(env.sourceRgb[j]);
        f.sourceAlpha[j] = uint32_t(env.sourceAlpha[j]);
        f.operandRgb[j] = uint32_t(env.operandRgb[j]);
        f.operandAlpha[j] = uint32_t(env.operandAlpha[j]);
      }
      f.combineRgb = uint32_t(env.combineRgb);
      f.combineAlpha = uint32_t(env.combineAlpha);
      f.rgbScale = uint32_t(env.rgbScale);
      f.alphaScale = uint32_t(env.alphaScale);
      // The combine writer ignores the base format. One common code lets textures of different
      // formats share a program.
      f.baseFormat = kTexEnvOtherFormat;
    } else {
      f.baseFormat = texEnvBaseFormatCode(unit.baseInternalFormat);
    }
    f.projective = unit.projective;
    f.shadow = unit.shadow;
    f.target = unit.target;
    key.units[u] = packTexEnvUnitKey(f);
  }
  key.enabledUnits = uint8_t(in.enabledUnits);
  key.validatedUnits = uint8_t(in.validatedUnits);
  // Bit 0 turns on the texture stages, bit 1 records separate specular and bit 2 asks for
  // saturated arithmetic.
  key.flags = uint8_t((in.enabledUnits != 0 && in.textureEnabledAny ? 1 : 0) | (in.separateSpecular ? 2 : 0) |
                      (in.colorClamp ? 4 : 0));
  // Draw-buffer count in bits 0-3, fragment override in bits 4-5, regeneration word in bits 6-7.
  key.drawBuffersAndOverride =
      uint8_t(lowBits(in.drawBufferCount, 4) | lowBits(in.fragmentOverride, 2) << 4 | lowBits(in.regenerationWord, 2) << 6);
  assignTexEnvParameterSlots(key, in.unitCount);
}

// Numbers the parameter slots: for each unit its colour then its inverse, followed by the shared
// scale and signed-add constants in order of first need. With a colour on unit 0, both on unit 1
// and a scale need, the slots are 0, 1, 2 and 3. texEnvParameterValues must push values in this
// same order.
void assignTexEnvParameterSlots(TexEnvProgramKey& key, uint32_t unitCount) {
  uint32_t next = 0;
  const uint32_t count = keyUnitCount(unitCount);
  for (uint32_t u = 0; u < count; ++u) {
    if (key.constantColorMask >> u & 1)
      key.colorSlots[u] = {1, {}, next++};
    if (key.invertedConstantMask >> u & 1)
      key.invertedColorSlots[u] = {1, {}, next++};
  }
  for (uint32_t u = 0; u < kTexEnvKeyUnits; ++u) {
    if (!(key.enabledUnits >> u & 1))
      continue;
    const TexEnvUnitFields unit = unpackTexEnvUnitKey(key.units[u]);
    if (unit.mode != kModeCombine)
      continue;
    forEachConstantNeed(unit, [&](bool signedAdd) {
      uint32_t& assigned = signedAdd ? key.signedAddAssigned : key.scaleAssigned;
      // The two shared constants get one slot apiece for the whole program, however many units
      // need them.
      if (assigned)
        return;
      assigned = 1;
      (signedAdd ? key.signedAddSlot : key.scaleSlot) = next++;
    });
  }
  key.parameterSlotCount = next;
}

// Returns the constants so that a value's position in the vector is its slot number. environments
// must have an entry for each unit up to the smaller of unitCount and the key's unit count.
std::vector<std::array<float, 4>> texEnvParameterValues(const TexEnvProgramKey& key, uint32_t unitCount,
                                                         const TexEnvUnitState* environments) {
  std::vector<std::array<float, 4>> values;
  const uint32_t count = keyUnitCount(unitCount);
  for (uint32_t u = 0; u < count; ++u) {
    const float* c = environments[u].envColor;
    if (key.constantColorMask >> u & 1)
      values.push_back({c[0], c[1], c[2], c[3]});
    if (key.invertedConstantMask >> u & 1)
      values.push_back({1.0f - c[0], 1.0f - c[1], 1.0f - c[2], 1.0f - c[3]});
  }
  // Repeats the walk of assignTexEnvParameterSlots with its own flags, so whichever shared
  // constant was needed first is also pushed first.
  bool scale = false, signedAdd = false;
  for (uint32_t u = 0; u < kTexEnvKeyUnits; ++u) {
    const TexEnvUnitFields unit = unpackTexEnvUnitKey(key.units[u]);
    if (!(key.enabledUnits >> u & 1) || unit.mode != kModeCombine)
      continue;
    forEachConstantNeed(unit, [&](bool isSignedAdd) {
      bool& given = isSignedAdd ? signedAdd : scale;
      if (!given)
        values.push_back(isSignedAdd ? kSignedAddConstant : kScaleConstant);
      given = true;
    });
  }
  return values;
}

// Writes the token stream for a key: an optional pixel fetch, the unit fetches, one stage per
// enabled unit, the secondary colour, then the output moves. Each path leaves the final colour to
// be read from R9.
void generateTexEnvProgram(GeneratedTexEnvProgram& program, const TexEnvProgramKey& key, bool separateSpecular,
                           uint32_t drawBufferCount) {
  // Clears the counters and texture records left by an earlier build; the stream writer resets
  // nothing but the tokens.
  program = GeneratedTexEnvProgram{};
  StreamWriter out(program);
  out.raw(0xFFFF0000u);
  Operand prev = attrib(kAttribPrimary);
  const uint32_t override = key.drawBuffersAndOverride >> 4 & 3;
  // With an override, a texel fetched at the pixel coordinate replaces the primary colour as the
  // input of the first stage.
  if (override) {
    out.texture(kArbOpTEX, {kFileTemp, kPixelTexel, kMaskAll}, attrib(kAttribPixelCoord), kPixelTextureUnit,
                kArbTarget2D);
    // Replicating alpha makes the kill depend on that component alone; KIL discards the fragment
    // when a component is negative.
    if (override == 3)
      out.kill(temp(kPixelTexel).splat(3));
    program.textureUnits[kPixelTextureUnit] = {kArbTarget2D, 1, 0, 0};
    prev = temp(kPixelTexel);
  }
  const Operand secondary = attrib(kAttribSecondary);
  // Without texturing the incoming colour must still be moved into R9, because the output moves
  // read nothing else.
  if (!(key.flags & 1)) {
    if (separateSpecular) {
      out.alu(kArbOpADD, r9(kMaskXyz), {prev, secondary});
      out.alu(kArbOpMOV, r9(kMaskW), {prev});
    } else {
      out.alu(kArbOpMOV, r9(kMaskAll), {prev});
    }
  } else {
    // Fetches run for the validated units and finish before the stages begin, since a combine
    // stage may name the texel of a later unit.
    for (uint32_t u = 0; u < kTexEnvKeyUnits; ++u) {
      if (!(key.validatedUnits >> u & 1))
        continue;
      const TexEnvUnitFields unit = unpackTexEnvUnitKey(key.units[u]);
      out.texture(unit.projective ? kArbOpTXP : kArbOpTEX, {kFileTemp, u, kMaskAll}, attrib(u), u, unit.target);
      ArbCompileTextureUnit& record = program.textureUnits[u];
      record = {unit.target, 1, uint8_t(unit.shadow), 0};
      // Rectangle targets take a slot from a count of their own, separate from the parameter slots
      // in the key.
      if (unit.target == kArbTargetRect)
        record.rectangleScaleSlot = program.secondSlotCount++;
    }
    const bool clamp = (key.flags & 4) != 0;
    for (uint32_t u = 0; u < kTexEnvKeyUnits; ++u) {
      if (!(key.enabledUnits >> u & 1))
        continue;
      const TexEnvUnitFields unit = unpackTexEnvUnitKey(key.units[u]);
      StageContext stage{out, key, u, prev, clamp};
      if (unit.mode == kModeCombine)
        writeCombineStage(stage, unit);
      else
        writeFixedStage(stage, unit.mode, unit.baseFormat);
      // From here on the previous colour is the running one; before the first stage it was the
      // primary colour or the override texel.
      prev = temp(kRunningColor);
    }
    // The secondary colour is added after the last stage, so texturing does not affect it, and
    // alpha is carried over unchanged. The choice comes from the argument, not from the key's flag
    // bit.
    if (separateSpecular) {
      out.alu(kArbOpADD, r9(kMaskXyz), {temp(kRunningColor), secondary});
      out.alu(kArbOpMOV, r9(kMaskW), {temp(kRunningColor)});
    }
  }
  // A draw-buffer count of zero still writes output 0.
  out.outputs(drawBufferCount ? drawBufferCount : 1);
  out.raw(0x0000FFFFu);
}

} // namespace qa
