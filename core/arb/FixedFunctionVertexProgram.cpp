// The fixed-function vertex program key and text.
#include "core/arb/FixedFunctionVertexProgram.h"

#include "core/context/GlContext.h"

#include <GL/glcorearb.h>

#include <cstring>

namespace qa {

namespace {

// Packs vertex-side state into an eight-word key and writes an ARB vertex program from that key
// alone. Only the key builder reads the context; the writers see the key through VertexKeyView, so
// any state that alters the text must be in the key, or one cached program would serve two
// different states. Text collects in the builder's slots, and shared pieces such as the normal or
// the eye position are added on demand. Some slots hold operand names in place of text, which lets
// the lighting writers switch between state bindings and computed temporaries. The slots are
// joined in order at the end, so a piece requested late can still stand before its user.
constexpr GLenum kSeparateSpecularColor = 0x81FA;
constexpr GLenum kFogCoordinateSource = 0x8451;
constexpr GLenum kPolygonFill = 0x1B02;
// Eight units of four bits fill one 32-bit key word exactly, so the per-unit fields have no room
// for a ninth.
constexpr uint32_t kFixedFunctionTexGenUnits = 8;
constexpr uint32_t kVertexKeyLights = 8;

bool keyBit(const FixedFunctionVertexKey& key, uint32_t byte, uint32_t bit) {
  return (vertexKeyByte(key, byte) >> bit & 1) != 0;
}

// Only ever sets a bit, so the key must start zeroed, and a false value cannot undo an earlier
// true. Byte 5, bit 2 lands in words[1] at bit 8 * 1 + 2 = 10.
void setKeyBit(FixedFunctionVertexKey& key, uint32_t byte, uint32_t bit, bool value) {
  if (value)
    key.words[byte / 4] |= 1u << (8 * (byte % 4) + bit);
}

// Merges with OR as well, so a byte should be written once; a second value would mix with the
// first. Bits above the low eight are dropped before they can reach the neighbouring byte.
void setKeyByte(FixedFunctionVertexKey& key, uint32_t byte, uint32_t value) {
  key.words[byte / 4] |= (value & 0xFF) << (8 * (byte % 4));
}

// The key fields the text reads, by name.
struct VertexKeyView {
  explicit VertexKeyView(const FixedFunctionVertexKey& key) : key(key) {}
  bool lighting() const { return keyBit(key, 0, 0); }
  bool localViewer() const { return keyBit(key, 0, 1); }
  bool twoSided() const { return keyBit(key, 0, 2); }
  bool separateSpecular() const { return keyBit(key, 0, 3); }
  bool fog() const { return keyBit(key, 0, 4); }
  bool fogFromAttribute() const { return keyBit(key, 0, 5); }
  bool normalize() const { return keyBit(key, 0, 7); }
  bool unlitSecondary() const { return keyBit(key, 1, 0); }
  bool colorMaterial() const { return keyBit(key, 1, 1); }
  bool colorMaterialFront() const { return keyBit(key, 1, 2); }
  bool colorMaterialBack() const { return keyBit(key, 1, 3); }
  bool perVertexMaterial() const { return keyBit(key, 1, 4); }
  // These eight bits cross a byte boundary: units 0 to 7 use bits 14 to 21 of word 0, just below
  // the two point-size bits at 22 and 23.
  bool identityTextureMatrix(uint32_t unit) const { return (key.words[0] >> (14 + unit) & 1) != 0; }
  bool pointAttenuation() const { return keyBit(key, 2, 6); }
  bool pointSizeFromAttribute() const { return keyBit(key, 2, 7); }
  uint32_t colorMaterialProperty() const { return vertexKeyByte(key, 3) & 7; }
  uint32_t lights() const { return vertexKeyByte(key, 5); }
  bool spot(uint32_t n) const { return keyBit(key, 6, n); }
  bool positional(uint32_t n) const { return keyBit(key, 7, n); }
  uint32_t unitGeneration(uint32_t unit) const { return key.words[2] >> (4 * unit) & 0xF; }
  uint32_t unitNeeds(uint32_t unit) const { return key.words[3] >> (4 * unit) & 0xF; }
  // Words 4 to 7 belong to s, t, r and q, each with one four-bit mode per unit. The mode of t for
  // unit 2 is in word 5, bits 8 to 11.
  uint32_t generationMode(uint32_t unit, uint32_t coord) const {
    return key.words[4 + coord] >> (4 * unit) & 0xF;
  }

  // A reference, not a copy: the key has to outlive the view.
  const FixedFunctionVertexKey& key;
};

// Section writers.

void declareTemporary(VertexProgramTextBuilder& b, const char* name) {
  // The search is for the whole line, prefix and line feed included, so declaring tmp1 is not
  // mistaken for pointTmp1. Declaring a name twice would be an error in the assembly language, and
  // the writers rely on this check to declare freely.
  const std::string line = std::string("TEMP ") + name + ";\n";
  if (b.slots[kSlotDeclarations].find(line) == std::string::npos)
    b.slots[kSlotDeclarations] += line;
}

// Readies a builder for another program. The colour slot is skipped because each colour writer
// clears or assigns it itself. The done flags must fall together with the text they describe, or a
// later request would be taken as met while its slot is empty.
void resetVertexProgramTextBuilder(VertexProgramTextBuilder& b, bool perVertexMaterial) {
  for (uint32_t slot = kSlotDeclarations; slot <= kSlotPointSize; ++slot)
    if (slot != kSlotColor)
      b.slots[slot].clear();
  b.normalDone = b.eyePositionDone = b.reflectionDone = false;
  b.perVertexMaterial = perVertexMaterial;
  // With per-vertex material the operands name vertex attributes, and the scene colours name
  // temporaries that writeSceneColorText has to compute. Otherwise they name state that the
  // program can read directly.
  b.slots[kSlotMaterial] = perVertexMaterial ? "vertex.material" : "state.material";
  b.slots[kSlotFrontScene] = perVertexMaterial ? "lightModelFrontSceneColor" : "state.lightmodel.front.scenecolor";
  b.slots[kSlotBackScene] = perVertexMaterial ? "lightModelBackSceneColor" : "state.lightmodel.back.scenecolor";
}

// Transforms the normal by the inverse transpose of the modelview, which keeps it perpendicular to
// the surface under uneven scaling. The slot is assigned, not appended to, so a second call leaves
// one copy of the text. It does not test the done flag itself; callers that may come second do.
void ensureNormal(VertexProgramTextBuilder& b, bool normalize) {
  b.slots[kSlotNormal] = "# Calculating the normal NORMAL;\n"
                         "DP3 xformedNormal.x, state.matrix.modelview.invtrans.row[0], vertex.normal;\n"
                         "DP3 xformedNormal.y, state.matrix.modelview.invtrans.row[1], vertex.normal;\n"
                         "DP3 xformedNormal.z, state.matrix.modelview.invtrans.row[2], vertex.normal;\n";
  if (normalize) {
    // Rescaling is done as a full normalisation: it gives the same vector
    // whenever rescaling is exact and stays right when it is not.
    b.slots[kSlotNormal] += "# RESCALING the NORMAL;\n"
                            "DP3 tempNorm.w, xformedNormal, xformedNormal;\n"
                            "RSQ tempNorm.w, tempNorm.w;\n"
                            "MUL xformedNormal, xformedNormal, tempNorm.w;\n";
    declareTemporary(b, "tempNorm");
  }
  declareTemporary(b, "xformedNormal");
  b.normalDone = true;
}

void ensureEyePosition(VertexProgramTextBuilder& b) {
  if (b.eyePositionDone)
    return;
  // The division by w leaves vertInEyeSpace.w at 1. Later pieces depend on it: distances use xyz
  // as a true position, and the local-viewer half vector tests this w.
  b.slots[kSlotEyePosition] = "# Calculating the position of the vertex in Eye Space;\n"
                              "DP4 vertInEyeSpace.x, state.matrix.modelview.row[0], vertex.position;\n"
                              "DP4 vertInEyeSpace.y, state.matrix.modelview.row[1], vertex.position;\n"
                              "DP4 vertInEyeSpace.z, state.matrix.modelview.row[2], vertex.position;\n"
                              "DP4 vertInEyeSpace.w, state.matrix.modelview.row[3], vertex.position;\n"
                              "RCP wRecip.w, vertInEyeSpace.w;\n"
                              "MUL vertInEyeSpace, vertInEyeSpace, wRecip.w;\n";
  declareTemporary(b, "vertInEyeSpace");
  declareTemporary(b, "wRecip");
  b.eyePositionDone = true;
}

void ensureReflectionVector(VertexProgramTextBuilder& b, bool normalize) {
  if (b.reflectionDone)
    return;
  // The reflection text reads both xformedNormal and vertInEyeSpace, so both pieces must be in the
  // program before it.
  if (!b.normalDone)
    ensureNormal(b, normalize);
  ensureEyePosition(b);
  // A dot product written to .xyz puts the same scalar in all three components, so the following
  // MUL can scale the normal by it. With u = (0, 0, -1) and n = (0, 0, 1) the dot product is -1,
  // doubled -2, times n gives (0, 0, -2), and r = u - (0, 0, -2) = (0, 0, 1).
  b.slots[kSlotReflection] = "# compute normalized eye position (u)\n"
                             "DP3 tmp1.w, vertInEyeSpace, vertInEyeSpace;\n"
                             "RSQ tmp1.w, tmp1.w;\n"
                             "MUL tmp1.xyz, vertInEyeSpace, tmp1.w;\n"
                             "# compute 2 * (n dot u)\n"
                             "DP3 reflectVec.xyz, tmp1, xformedNormal;\n"
                             "ADD reflectVec.xyz, reflectVec, reflectVec;\n"
                             "# compute 2 * (n dot u) * n\n"
                             "MUL reflectVec.xyz, reflectVec, xformedNormal;\n"
                             "# compute r = u - 2 * (n dot u) * n\n"
                             "SUB reflectVec.xyz, tmp1, reflectVec;\n";
  declareTemporary(b, "reflectVec");
  declareTemporary(b, "tmp1");
  b.reflectionDone = true;
}

void writePointSizeText(VertexProgramTextBuilder& b, bool fromAttribute) {
  ensureEyePosition(b);
  // RSQ then RCP turn the squared distance into the distance d, and two MADs evaluate a + b*d +
  // c*d*d from the inside out. With d = 2 and coefficients 1, 0, 0.75 that is (0.75 * 2 + 0) * 2 +
  // 1 = 4; RSQ gives 0.5, and a size of 8 becomes 4.
  b.slots[kSlotPointSize] = "DP3 pointDist.x, vertInEyeSpace, vertInEyeSpace;\n"
                            "RSQ pointDist.x, pointDist.x;\n"
                            "RCP pointDist.x, pointDist.x;\n"
                            "MAD pointTmp1.x, state.point.attenuation.z, pointDist.x, state.point.attenuation.y;\n"
                            "MAD pointTmp1.x, pointTmp1.x, pointDist.x, state.point.attenuation.x;\n"
                            "RSQ pointTmp1.x, pointTmp1.x;\n";
  b.slots[kSlotPointSize] += fromAttribute ? "MUL result.pointsize.x, vertex.pointsize.x, pointTmp1.x;\n"
                                           : "MUL result.pointsize.x, state.point.size.x, pointTmp1.x;\n";
  declareTemporary(b, "pointDist");
  declareTemporary(b, "pointTmp1");
}

void writeFogText(VertexProgramTextBuilder& b, bool fromAttribute) {
  if (fromAttribute) {
    b.slots[kSlotFog] = "MOV result.fogcoord, vertex.fogcoord;\n";
    return;
  }
  // Only the z row of the modelview is needed, so fog computes it into its own temporary and does
  // not pull in the whole eye position. The distance used is the absolute eye-space z; the other
  // output components are fixed at 0, 0, 1.
  b.slots[kSlotFog] = "MOV result.fogcoord.yzw, {0.0,0.0,0.0,1.0};\n"
                      "DP4 vertInEyeSpaceFog.z, state.matrix.modelview.row[2], vertex.position;\n"
                      "ABS result.fogcoord.x, vertInEyeSpaceFog.z;\n";
  declareTemporary(b, "vertInEyeSpaceFog");
}

constexpr char kCoordLetter[4] = {'s', 't', 'r', 'q'};
constexpr char kComponentLetter[4] = {'x', 'y', 'z', 'w'};

std::string unitText(uint32_t unit) { return std::to_string(unit); }

/// The generated text of one coordinate (nothing for a mode that
/// generates nothing).
void appendGeneratedCoordinate(VertexProgramTextBuilder& b, const VertexKeyView& key, uint32_t unit,
                               uint32_t coord, std::string& text) {
  const std::string component(1, kComponentLetter[coord]);
  const std::string letter(1, kCoordLetter[coord]);
  const std::string u = unitText(unit);
  const std::string where = " texgen for " + letter + " of unit " + u + ";\n";
  // The helpers called here write to their own slots, while the coordinate's text goes into the
  // caller's string. That keeps shared vectors ahead of the texture-coordinate code and computes
  // them once, however many units ask for them.
  switch (key.generationMode(unit, coord)) {
  case 1:
    ensureEyePosition(b);
    text += "# Eye Linear" + where + "DP4 texResult." + component + ", vertInEyeSpace, state.texgen[" + u +
            "].eye." + letter + ";\n";
    return;
  case 2:
    text += "# Object Linear" + where + "DP4 texResult." + component + ", vertex.position, state.texgen[" + u +
            "].object." + letter + ";\n";
    return;
  case 3:
    ensureReflectionVector(b, key.normalize());
    // tmp1 is reused and overwritten, but reflectVec survives, so each sphere-mapped coordinate
    // can repeat the calculation. For a reflection of (0, 0, 1) the sum is (0, 0, 2), its
    // reciprocal length 0.5, halved 0.25, and s becomes 0 * 0.25 + 0.5 = 0.5, the middle of the
    // map.
    text += "# Sphere Map" + where +
            "# compute 1/m = 1 / (2 * length(reflection vector + <0, 0, 1>))\n"
            "ADD tmp1, reflectVec, {0, 0, 1, 0};\n"
            "DP3 tmp1.w, tmp1, tmp1;\n"
            "RSQ tmp1.w, tmp1.w;\n"
            "MUL tmp1.w, tmp1.w, 0.5;\n"
            "MAD texResult." + component + ", tmp1.w, reflectVec, 0.5;\n";
    declareTemporary(b, "tmp1");
    return;
  case 4:
    if (!b.normalDone)
      ensureNormal(b, key.normalize());
    // The write mask picks the component: writing texResult.y from the whole vector takes its y,
    // so no swizzle is needed on the source.
    text += "# Normal" + where + "MOV texResult." + component + ", xformedNormal;\n";
    return;
  case 5:
    ensureReflectionVector(b, key.normalize());
    text += "# Reflection" + where + "MOV texResult." + component + ", reflectVec;\n";
    return;
  default:
    return;
  }
}

// Writes one matrix row per set bit of the mask: 0x3 yields the dot products for x and y only, and
// z and w of that output stay unwritten.
std::string textureMatrixRows(const std::string& u, const std::string& source, uint32_t components) {
  std::string text;
  for (uint32_t c = 0; c < 4; ++c)
    if (components >> c & 1)
      text += "DP4 result.texcoord[" + u + "]." + kComponentLetter[c] + ", state.matrix.texture[" + u +
              "].row[" + std::to_string(c) + "], " + source + ";\n";
  return text;
}

void writeTexCoordText(VertexProgramTextBuilder& b, const VertexKeyView& key, uint32_t unit, uint32_t needed) {
  const std::string u = unitText(unit);
  const uint32_t generated = key.unitGeneration(unit);
  std::string& slot = b.slots[kSlotTexCoord0 + unit];
  if (generated) {
    // The register is given (0, 0, 0, 1) first so that a coordinate whose mode generates no text
    // still has a defined value.
    std::string text = "# Clear temp reg\nMOV texResult, {0, 0, 0, 1};\n";
    // Once any coordinate of a unit is generated, all four pass through texResult. Those not
    // generated are copied from the vertex attribute, because a texture matrix may mix any of them
    // into the result.
    for (uint32_t coord = 0; coord < 4; ++coord) {
      if (generated >> coord & 1)
        appendGeneratedCoordinate(b, key, unit, coord, text);
      else
        text += std::string("MOV texResult.") + kComponentLetter[coord] + ", vertex.texcoord[" + u + "]." +
                kComponentLetter[coord] + ";\n";
    }
    // An identity matrix is reduced to one move. Otherwise all four rows are applied here,
    // whatever the fragment side asked for.
    text += key.identityTextureMatrix(unit) ? "MOV result.texcoord[" + u + "], texResult;\n"
                                            : textureMatrixRows(u, "texResult", 0xF);
    slot = text;
  } else {
    // Without generation the attribute is used directly, and only the rows the fragment side needs
    // are written. An identity matrix again needs one move, which copies all four components.
    slot = key.identityTextureMatrix(unit) ? "MOV result.texcoord[" + u + "], vertex.texcoord[" + u + "];\n"
                                           : textureMatrixRows(u, "vertex.texcoord[" + u + "]", needed);
  }
  declareTemporary(b, "texResult");
}

// Lighting text.

constexpr const char* kLightingTemporaries[] = {"attenuation", "lightDir",  "halfVector",    "colorTmp1",  "colorTmp2",
                                                "spotDot",     "spotDir",   "spotDiff",      "doSpotFactor", "spotFactor"};

struct LightingText {
  // The struct only borrows: builder, key and output string must outlive it. The output is
  // normally the builder's own colour slot, so writing other slots in between leaves it
  // undisturbed.
  VertexProgramTextBuilder& b;
  const VertexKeyView& key;
  std::string& out;
  // The index becomes a single character, which holds for the eight lights 0 to 7.
  std::string light(uint32_t n) const { return "state.light[" + std::string(1, char('0' + n)) + "]"; }
  std::string product(uint32_t n, const char* face, const char* term) const {
    return "state.lightprod[" + std::string(1, char('0' + n)) + "]." + face + "." + term;
  }
  const std::string& m() const { return b.slots[kSlotMaterial]; }
  const std::string& fs() const { return b.slots[kSlotFrontScene]; }
  const std::string& bs() const { return b.slots[kSlotBackScene]; }
  std::string& slot(VertexProgramSlot s) { return b.slots[s]; }
  /// The alpha of a face's lit colour is the diffuse material's alpha: the
  /// vertex colour's where colour material tracks the face's diffuse
  /// (GL_DIFFUSE or GL_AMBIENT_AND_DIFFUSE), the material's own otherwise.
  std::string alpha(bool front) const {
    const uint32_t property = key.colorMaterialProperty();
    const bool tracked = front ? key.colorMaterialFront() : key.colorMaterialBack();
    if (key.colorMaterial() && tracked && (property == 2 || property == 4))
      return "vertex.color.w";
    return m() + (front ? ".front.diffuse.w" : ".back.diffuse.w");
  }
};

void writeSceneColorText(LightingText& t, bool twoSided) {
  // Light-model ambient times material ambient plus material emission, the sum that the state
  // binding would otherwise supply. It must be computed in the program here because the material
  // arrives with each vertex. With 0.2, 0.5 and 0.1 the result is 0.2 * 0.5 + 0.1 = 0.2.
  t.out += "# Calculate Front Scene Color.\n"
           "MAD lightModelFrontSceneColor, state.lightmodel.ambient, vertex.material.front.ambient, "
           "vertex.material.front.emission;\n";
  declareTemporary(t.b, "lightModelFrontSceneColor");
  if (!twoSided)
    return;
  t.out += "# Calculate Back Scene Color.\n"
           "MAD lightModelBackSceneColor, state.lightmodel.ambient, vertex.material.back.ambient, "
           "vertex.material.back.emission;\n";
  declareTemporary(t.b, "lightModelBackSceneColor");
}

void writeLightProductText(LightingText& t, bool twoSided, uint32_t n) {
  const std::string l = t.light(n);
  // The product temporaries are shared by all lights and overwritten for each, so this text has to
  // come before the equations of its own light and after those of the previous one.
  t.out += "# Calculate Light Products for Front.\n"
           "MUL lightProdFrontAmbient, " + l + ".ambient, vertex.material.front.ambient;\n"
           "MUL lightProdFrontDiffuse, " + l + ".diffuse, vertex.material.front.diffuse;\n"
           "MUL lightProdFrontSpecular, " + l + ".specular, vertex.material.front.specular;\n";
  declareTemporary(t.b, "lightProdFrontAmbient");
  declareTemporary(t.b, "lightProdFrontDiffuse");
  declareTemporary(t.b, "lightProdFrontSpecular");
  if (!twoSided)
    return;
  t.out += "# Calculate Light Products for Back.\n"
           "MUL lightProdBackAmbient, " + l + ".ambient, vertex.material.back.ambient;\n"
           "MUL lightProdBackDiffuse, " + l + ".diffuse, vertex.material.back.diffuse;\n"
           "MUL lightProdBackSpecular, " + l + ".specular, vertex.material.back.specular;\n";
  declareTemporary(t.b, "lightProdBackAmbient");
  declareTemporary(t.b, "lightProdBackDiffuse");
  declareTemporary(t.b, "lightProdBackSpecular");
}

/// Points the product operand slots at this light's products.
void selectLightProducts(LightingText& t, uint32_t n) {
  const bool twoSided = t.key.twoSided();
  // Only the operand names differ between the two branches; the lighting equations use the slots
  // and need not know whether a product was computed or bound. Back slots are left alone for
  // one-sided lighting, where nothing reads them.
  if (t.b.perVertexMaterial) {
    writeLightProductText(t, twoSided, n);
    t.slot(kSlotFrontAmbient) = "lightProdFrontAmbient";
    t.slot(kSlotFrontDiffuse) = "lightProdFrontDiffuse";
    t.slot(kSlotFrontSpecular) = "lightProdFrontSpecular";
    if (twoSided) {
      t.slot(kSlotBackAmbient) = "lightProdBackAmbient";
      t.slot(kSlotBackDiffuse) = "lightProdBackDiffuse";
      t.slot(kSlotBackSpecular) = "lightProdBackSpecular";
    }
    return;
  }
  t.slot(kSlotFrontAmbient) = t.product(n, "front", "ambient");
  t.slot(kSlotFrontDiffuse) = t.product(n, "front", "diffuse");
  t.slot(kSlotFrontSpecular) = t.product(n, "front", "specular");
  if (twoSided) {
    t.slot(kSlotBackAmbient) = t.product(n, "back", "ambient");
    t.slot(kSlotBackDiffuse) = t.product(n, "back", "diffuse");
    t.slot(kSlotBackSpecular) = t.product(n, "back", "specular");
  }
}

// Replaces a light's product by vertex colour times light colour for the tracked property, and
// points the slots of the tracked faces at it. An untracked face keeps the operand it had, so
// selectLightProducts has to run first for the same light.
void writeColorMaterialProductText(LightingText& t, uint32_t property, bool front, bool back, uint32_t n) {
  const std::string l = t.light(n);
  auto track = [&](const char* name, const char* term, VertexProgramSlot frontSlot, VertexProgramSlot backSlot) {
    // One product serves both faces, since the vertex colour is the same for each. Only rgb is
    // multiplied by the light; alpha comes straight from the vertex colour.
    t.out += std::string("MUL ") + name + ".xyz, vertex.color, " + l + "." + term + ";\nMOV " + name +
             ".w, vertex.color.w;\n";
    if (front)
      t.slot(frontSlot) = name;
    if (back)
      t.slot(backSlot) = name;
  };
  // Property 4 passes both this test and the next, so ambient and diffuse are tracked together.
  // Property 0 passes none: emission does not depend on a light and enters through the scene
  // colour.
  if (property == 1 || property == 4)
    track("frontBackAmProd", "ambient", kSlotFrontAmbient, kSlotBackAmbient);
  if (property == 2 || property == 4)
    track("frontBackDiProd", "diffuse", kSlotFrontDiffuse, kSlotBackDiffuse);
  if (property == 3)
    track("frontBackSpProd", "specular", kSlotFrontSpecular, kSlotBackSpecular);
  declareTemporary(t.b, "frontBackAmProd");
  declareTemporary(t.b, "frontBackDiProd");
  declareTemporary(t.b, "frontBackSpProd");
}

void writeLightVectorText(LightingText& t, bool localViewer, bool positional, bool spot, uint32_t n,
                          bool twoSided) {
  const std::string l = t.light(n);
  if (positional) {
    // The direction is measured from the vertex to the light, so the eye position must be
    // available. The flag inside makes repeated calls for further lights free.
    ensureEyePosition(t.b);
    // colorTmp1 becomes the squared distance and colorTmp2 its reciprocal root. DST combines them
    // into (1, d, d*d), and the dot product with the attenuation constants gives the divisor. At d
    // = 2 with constants 1, 0.5, 0.25 that is 1 + 1 + 1 = 3, so attenuation.w is one third.
    t.out += "# halfVectorLightDir: Compute Light Direction, local light;\n"
             "RCP colorTmp1.w, " + l + ".position.w;\n"
             "MUL colorTmp2, " + l + ".position, colorTmp1.w;\n"
             "ADD lightDir, colorTmp2, -vertInEyeSpace;\n"
             "# halfVectorLightDir: Normalize the light direction, local light;\n"
             "DP3 colorTmp1, lightDir, lightDir;\n"
             "RSQ colorTmp2, colorTmp1.w;\n"
             "MUL lightDir, lightDir, colorTmp2.w;\n"
             "# halfVectorLightDir: Compute Attenuation, local light;\n"
             "DST attenuation, colorTmp1.w, colorTmp2.w;\n"
             "DP3 attenuation.w, attenuation, " + l + ".attenuation;\n"
             "RCP attenuation.w, attenuation.w;\n";
  } else {
    // A directional light has no distance: its position is already a direction, needs only scaling
    // to unit length, and gets no attenuation.
    t.out += "# halfVectorLightDir: Compute light direction, infinite light;\n"
             "DP3 lightDir.w, " + l + ".position, " + l + ".position;\n"
             "RSQ lightDir.w, lightDir.w;\n"
             "MUL lightDir.xyz, " + l + ".position, lightDir.w;\n";
  }
  if (spot) {
    // The spot state keeps the cut-off cosine in direction.w and the exponent in attenuation.w.
    // SGE yields 1 inside the cone and 0 outside, and multiplying by it removes the light there.
    // The cosine is read from state because spotDir.w is overwritten while normalising.
    t.out += "MOV spotDir, " + l + ".spot.direction;\n"
             "DP3 spotDir.w, spotDir, spotDir;\n"
             "RSQ spotDir.w, spotDir.w;\n"
             "MUL spotDir, spotDir, spotDir.w;\n"
             "DP3 spotDot, lightDir, -spotDir;\n"
             "SGE doSpotFactor, spotDot, " + l + ".spot.direction.w;\n"
             "POW spotFactor, spotDot.x, " + l + ".attenuation.w;\n"
             "MUL spotFactor, doSpotFactor.x, spotFactor;\n"
             "# Combine attenuation and spot factors into one factor. \n";
    // Folding the distance factor in here leaves the equations one factor to apply: spotFactor.w
    // for a spot light, attenuation.w for a positional light without a spot.
    if (positional)
      t.out += "MUL spotFactor, attenuation.w, spotFactor;\n";
  }
  if (localViewer) {
    ensureEyePosition(t.b);
    // The eye position was divided by w, so its w is 1 and SGE gives 1; the MAD then yields -2v +
    // v = -v, the direction towards the viewer. It is normalised and added to lightDir in one MAD,
    // and the sum is normalised again.
    t.out += "# halfVectorLightDir: Compute Normalized Half Vector, Local Viewer;\n"
             "SGE colorTmp1, vertInEyeSpace.w, 0;\n"
             "ADD colorTmp2, -vertInEyeSpace, -vertInEyeSpace;\n"
             "MAD halfVector, colorTmp1, colorTmp2, vertInEyeSpace;\n"
             "DP3 halfVector.w, halfVector, halfVector;\n"
             "RSQ halfVector.w, halfVector.w;\n"
             "MAD halfVector.xyz, halfVector, halfVector.w, lightDir;\n"
             "DP3 halfVector.w, halfVector, halfVector;\n"
             "RSQ halfVector.w, halfVector.w;\n"
             "MUL halfVector, halfVector, halfVector.w;\n";
  } else if (positional) {
    // The piece for one side ends without a line feed; the comment that
    // follows shares its line, which the language allows.
    t.out += twoSided ? "# twoSided infinite Viewer: Set infinite Viewer on Light side;\n"
                        "SLT viewerDir, lightDir.z, 0;\n"
                        "MAD viewerDir, viewerDir, -2, 1;\n"
                        "MUL viewerDir, {0,0,1,0}, viewerDir;\n"
                      : "# infinite Viewer;\nMOV viewerDir, {0,0,1,0};";
    t.out += "# halfVectorLightDir: Half Vector for infinite Viewer, local light;\n"
             "ADD halfVector.xyz, lightDir, viewerDir;\n"
             "DP3 halfVector.w, halfVector, halfVector;\n"
             "RSQ halfVector.w, halfVector.w;\n"
             "MUL halfVector, halfVector, halfVector.w;\n";
    // This name is missing from the common list of lighting temporaries, so the only branch that
    // uses it declares it.
    declareTemporary(t.b, "viewerDir");
  }
}

// Must agree with writeLightVectorText, which computes halfVector in just these cases. For a
// directional light with a distant viewer the half vector is the same at every vertex and is read
// from the light's state.
std::string halfVectorOperand(const LightingText& t, bool localViewer, bool positional, uint32_t n) {
  return localViewer || positional ? std::string("halfVector") : t.light(n) + ".half";
}

void declareLightingTemporaries(VertexProgramTextBuilder& b) {
  for (const char* name : kLightingTemporaries)
    declareTemporary(b, name);
}

// The mask must not be zero, for which neither builtin has a defined result; callers use these
// only for a light that is set. For 0x0A the lowest bit is 1 and the highest is 3.
uint32_t lowestBit(uint32_t mask) { return uint32_t(__builtin_ctz(mask)); }
uint32_t highestBit(uint32_t mask) { return 31u - uint32_t(__builtin_clz(mask)); }

void writeUnlitLightingText(LightingText& t, bool twoSided, bool separate) {
  const std::string& m = t.m();
  // With no light enabled the lit colour is just the scene colour. Alpha is written after the full
  // move, because it comes from the diffuse material and must replace the scene colour's own.
  t.out += "# Mov front accumulated colors to output;\nMOV result.color.front.primary, " + t.fs() +
           ";\nMOV result.color.front.primary.w, " + m + ".front.diffuse.w;\n";
  if (separate)
    t.out += "# Mov Secondary colors to output;\nMOV result.color.front.secondary, 0;\n";
  if (twoSided)
    t.out += "# Mov Back Primary color to output;\nMOV result.color.back.primary, " + t.bs() +
             ";\nMOV result.color.back.primary.w, " + m + ".back.diffuse.w;\n";
  if (twoSided && separate)
    t.out += "# Mov Back secondary color to output;\nMOV result.color.back.secondary, 0;\n";
}

void writeLightingHeader(LightingText& t, bool twoSided, bool separate) {
  t.out += twoSided ? (separate ? "# TwoSided SepSpec;\n" : "# TwoSided CombinedColor;\n")
                    : (separate ? "# OneSided SepSpec;\n" : "# OneSided CombinedColor;\n");
  declareTemporary(t.b, "frontPrimary");
  if (twoSided)
    declareTemporary(t.b, "backPrimary");
  if (separate)
    declareTemporary(t.b, "frontSpec");
  if (separate && twoSided)
    declareTemporary(t.b, "backSpec");
}

void writeLightingText(VertexProgramTextBuilder& b, const VertexKeyView& key) {
  // The output string below is this same slot, and the reset leaves it untouched, so text of the
  // previous program has to be removed here.
  b.slots[kSlotColor].clear();
  LightingText t{b, key, b.slots[kSlotColor]};
  const bool twoSided = key.twoSided();
  const bool separate = key.separateSpecular();
  const bool local = key.localViewer();
  if (b.perVertexMaterial)
    writeSceneColorText(t, twoSided);
  const uint32_t lights = key.lights() & ((1u << kVertexKeyLights) - 1);
  if (!lights) {
    writeUnlitLightingText(t, twoSided, separate);
    return;
  }
  writeLightingHeader(t, twoSided, separate);
  const std::string& m = t.m();
  bool frontSpecStarted = false;
  bool backSpecStarted = false;
  for (uint32_t n = 0; n < kVertexKeyLights; ++n) {
    if (!(lights >> n & 1))
      continue;
    const bool positional = key.positional(n);
    const bool spot = key.spot(n);
    // The first light starts the sum from the scene colour and the last writes the result
    // registers. For a mask of 0x5 these are lights 0 and 2; with a single light both are true.
    const bool first = n == lowestBit(lights);
    const bool last = n == highestBit(lights);
    writeLightVectorText(t, local, positional, spot, n, twoSided);
    selectLightProducts(t, n);
    // These are references to slots, valid to use only after selectLightProducts has set them for
    // this light.
    const std::string& fa = t.slot(kSlotFrontAmbient);
    const std::string& fd = t.slot(kSlotFrontDiffuse);
    const std::string& fsp = t.slot(kSlotFrontSpecular);
    t.out += "# Do Lighting Equations for the Front.;\nDP3 colorTmp1.y, xformedNormal, " +
             halfVectorOperand(t, local, positional, n) + ";\nDP3 colorTmp1.x, xformedNormal, lightDir;\n";
    // The back face's dot products are the front's negated, so they must be taken before the LIT
    // for the front overwrites colorTmp1. An n.l of 0.5 becomes -0.5 for the back, which LIT
    // clamps to 0.
    if (twoSided)
      t.out += "MUL colorTmp2.xy, colorTmp1, {-1,-1,0,0};\nMOV colorTmp2.w, " + m +
               ".back.shininess.x;\nLIT colorTmp2, colorTmp2;\n";
    // LIT reads n.l from x, n.h from y and the exponent from w, and returns the diffuse factor in
    // y and the specular factor in z. Specular is 0 when n.l is not positive, so a surface turned
    // away gets no highlight.
    t.out += "MOV colorTmp1.w, " + m + ".front.shininess.x;\nLIT colorTmp1, colorTmp1;\n";
    // The ambient term is not part of colorTmp1, so its light factor goes into the instruction
    // itself: a plain ADD when there is none, a MAD with the factor otherwise. Both prefixes take
    // the same trailing operands.
    std::string prefix = "ADD frontPrimary.xyz, ";
    if (spot) {
      t.out += "# Apply attenuation and spot factors.\nMUL colorTmp1, colorTmp1, spotFactor.w;\n";
      prefix = "MAD frontPrimary.xyz, spotFactor.w, ";
    } else if (positional) {
      t.out += "# Apply attenuation.\nMUL colorTmp1, colorTmp1, attenuation.w;\n";
      prefix = "MAD frontPrimary.xyz, attenuation.w, ";
    }
    t.out += "# Accumulate Front colors;\n" + prefix + fa + (first ? ", " + t.fs() + ";\n" : ", frontPrimary;\n");
    // Separate specular keeps the highlight in its own sum for the secondary colour; otherwise it
    // joins the primary. Only the last light writes result registers, since a program cannot read
    // them back to continue a sum. Alpha is set by its own move after the colour.
    if (!separate && !last)
      t.out += "MAD frontPrimary.xyz, colorTmp1.y, " + fd + ", frontPrimary;\n# If SingleColor;\n"
               "MAD frontPrimary.xyz, colorTmp1.z, " + fsp + ", frontPrimary;\n";
    else if (!separate)
      t.out += "MAD frontPrimary.xyz, colorTmp1.y, " + fd + ", frontPrimary;\n# If SingleColor for last light;\n"
               "MAD result.color.front.primary.xyz, colorTmp1.z, " + fsp + ", frontPrimary;\n"
               "MOV result.color.front.primary.w, " + m + ".front.diffuse.w;\n";
    else if (!last)
      t.out += "MAD frontPrimary.xyz, colorTmp1.y, " + fd + ", frontPrimary;\n# If SepSpec;\n"
               "MAD frontSpec.xyz, colorTmp1.z, " + fsp + (frontSpecStarted ? ", frontSpec;\n" : ", 0;\n");
    else
      t.out += "MAD result.color.front.primary, colorTmp1.y, " + fd + ", frontPrimary;\n"
               "MOV result.color.front.primary.w, " + m + ".front.diffuse.w;\n# If SepSpec for last light;\n"
               "MAD result.color.front.secondary, colorTmp1.z, " + fsp +
               (frontSpecStarted ? ", frontSpec;\n" : ", 0;\n");
    // The first light with separate specular adds to a literal 0, because frontSpec holds nothing
    // yet; later lights add to the register.
    frontSpecStarted = frontSpecStarted || separate;
    if (!twoSided)
      continue;
    const std::string& ba = t.slot(kSlotBackAmbient);
    const std::string& bd = t.slot(kSlotBackDiffuse);
    const std::string& bsp = t.slot(kSlotBackSpecular);
    // The back face repeats the front's accumulation with colorTmp2 and its own registers. Light
    // direction, half vector and factors are shared, as they do not depend on the face.
    prefix = "ADD backPrimary.xyz, ";
    if (spot) {
      t.out += "# Apply attenuation and spot factors\nMUL colorTmp2, colorTmp2, spotFactor.w;\n";
      prefix = "MAD backPrimary.xyz, spotFactor.w, ";
    } else if (positional) {
      t.out += "# Apply attenuation\nMUL colorTmp2, colorTmp2, attenuation.w;\n";
      prefix = "MAD backPrimary.xyz, attenuation.w, ";
    }
    t.out += "# Accumulate Back Colors;\n" + prefix + ba + (first ? ", " + t.bs() + ";\n" : ", backPrimary;\n");
    if (!separate && !last)
      t.out += "MAD backPrimary.xyz, colorTmp2.y, " + bd + ", backPrimary;\n# Single Color for the back;\n"
               "MAD backPrimary.xyz, colorTmp2.z, " + bsp + ", backPrimary;\n";
    else if (!separate)
      t.out += "MAD backPrimary.xyz, colorTmp2.y, " + bd + ", backPrimary;\n"
               "# Single Color for the back for last light;\n"
               "MAD result.color.back.primary, colorTmp2.z, " + bsp + ", backPrimary;\n"
               "MOV result.color.back.primary.w, " + m + ".back.diffuse.w;\n";
    else if (!last)
      t.out += "MAD backPrimary.xyz, colorTmp2.y, " + bd + ", backPrimary;\n# SepSpec for the back;\n"
               "MAD backSpec.xyz, colorTmp2.z, " + bsp + (backSpecStarted ? ", backSpec;\n" : ", 0;\n");
    else
      t.out += "MAD result.color.back.primary, colorTmp2.y, " + bd + ", backPrimary;\n"
               "MOV result.color.back.primary.w, " + m + ".back.diffuse.w;\n# If SepSpec for last light;\n"
               "MAD result.color.back.secondary, colorTmp2.z, " + bsp +
               (backSpecStarted ? ", backSpec;\n" : ", 0;\n");
    backSpecStarted = backSpecStarted || separate;
  }
  declareLightingTemporaries(b);
}

// Colour material: the tracked property's emission or ambient line, for
// the accumulator or for the output directly.
std::string trackedSceneLine(const LightingText& t, uint32_t property, bool front, const std::string& target) {
  const std::string& m = t.m();
  const char* face = front ? "front" : "back";
  // A tracked property replaces one operand of ambient * light-model ambient + emission by the
  // vertex colour: the addend for emission, a factor for ambient. The usual scene colour cannot
  // serve here because it already has the material's own value multiplied in.
  if (property == 0)
    return std::string("# colorMaterial: Emission Face ") + (front ? "Front" : "Back") + ";\nMAD " + target + ", " +
           m + "." + face + ".ambient, state.lightmodel.ambient, vertex.color;\n";
  return std::string("# colorMaterial: Ambient Face ") + (front ? "Front" : "Back") + ";\nMAD " + target +
         ", vertex.color, state.lightmodel.ambient, " + m + "." + face + ".emission;\n";
}

// Emission, ambient, and ambient with diffuse change the scene colour. Diffuse or specular
// tracking alone acts only through the light products.
bool tracksScene(uint32_t property) { return property == 0 || property == 1 || property == 4; }

// Colour material with no enabled light: the scene colour goes straight to the outputs. Each face
// uses the tracked sum if it is tracked, and the ordinary scene colour if not.
void writeUnlitColorMaterialText(LightingText& t, uint32_t property, bool front, bool back, bool twoSided) {
  bool backDone = false;
  const bool scene = tracksScene(property);
  if (scene && front) {
    t.out += trackedSceneLine(t, property, true, "result.color.front.primary");
    if (back && twoSided) {
      t.out += trackedSceneLine(t, property, false, "result.color.back.primary");
      backDone = true;
    }
    // The line above wrote all four components, so alpha has to be replaced after it.
    t.out += "MOV result.color.front.primary.w, " + t.alpha(true) + ";\n";
  } else {
    if (scene && back && twoSided) {
      t.out += trackedSceneLine(t, property, false, "result.color.back.primary");
      backDone = true;
    }
    t.out += "MOV result.color.front.primary, " + t.fs() + ";\nMOV result.color.front.primary.w, " + t.alpha(true) + ";\n";
  }
  if (!twoSided)
    return;
  // When the back face already has its tracked colour only alpha remains to be set; otherwise
  // colour and alpha are both written.
  t.out += backDone ? std::string("MOV result.color.back.primary.w, " + t.alpha(false) + ";\n")
                    : "MOV result.color.back.primary, " + t.bs() +
                          ";\nMOV result.color.back.primary.w, " + t.alpha(false) + ";\n";
}

void writeColorMaterialLightingText(VertexProgramTextBuilder& b, const VertexKeyView& key) {
  b.slots[kSlotColor].clear();
  LightingText t{b, key, b.slots[kSlotColor]};
  const bool twoSided = key.twoSided();
  const bool separate = key.separateSpecular();
  const bool local = key.localViewer();
  const uint32_t property = key.colorMaterialProperty();
  const bool front = key.colorMaterialFront();
  const bool back = key.colorMaterialBack();
  if (b.perVertexMaterial)
    writeSceneColorText(t, twoSided);
  const uint32_t lights = key.lights() & ((1u << kVertexKeyLights) - 1);
  bool frontStarted = false;
  bool backStarted = false;
  // A tracked scene colour is computed once ahead of the lights, and the started flag makes the
  // first light add to it. An untracked face keeps its flag false, and its first light starts from
  // the ordinary scene colour operand instead.
  if (lights && tracksScene(property)) {
    if (front) {
      t.out += trackedSceneLine(t, property, true, "frontPrimary");
      frontStarted = true;
    }
    if (back && twoSided) {
      t.out += trackedSceneLine(t, property, false, "backPrimary");
      backStarted = true;
    }
  }
  if (!lights)
    writeUnlitColorMaterialText(t, property, front, back, twoSided);
  declareTemporary(b, "frontPrimary");
  declareTemporary(b, "backPrimary");
  if (separate)
    declareTemporary(b, "frontSpec");
  if (separate && twoSided)
    declareTemporary(b, "backSpec");
  const std::string& m = t.m();
  bool frontSpecStarted = false;
  bool backSpecStarted = false;
  for (uint32_t n = 0; n < kVertexKeyLights; ++n) {
    if (!(lights >> n & 1))
      continue;
    const bool positional = key.positional(n);
    const bool spot = key.spot(n);
    const bool last = n == highestBit(lights);
    // The order matters: this call resets the slots to the light's ordinary products, and the next
    // replaces those that follow the vertex colour. Reversed, the tracked products would be lost.
    selectLightProducts(t, n);
    writeColorMaterialProductText(t, property, front, back, n);
    // This text uses colorTmp1 and colorTmp2 as scratch registers, so it has to precede the dot
    // products that the equations keep in them.
    writeLightVectorText(t, local, positional, spot, n, twoSided);
    const std::string& fa = t.slot(kSlotFrontAmbient);
    const std::string& fd = t.slot(kSlotFrontDiffuse);
    const std::string& fsp = t.slot(kSlotFrontSpecular);
    const std::string half = halfVectorOperand(t, local, positional, n);
    t.out += "# colorMaterial: Compute Front lighting equation;\nDP3 colorTmp1.x, xformedNormal, lightDir;\n"
             "DP3 colorTmp1.y, xformedNormal, " + half + ";\nMOV colorTmp1.w, " + m +
             ".front.shininess.x;\nLIT colorTmp1, colorTmp1;\n";
    if (spot)
      t.out += "# colorMaterial: Apply attenuation and spot factors\nMUL colorTmp1, colorTmp1, spotFactor.w;\n";
    else if (positional)
      t.out += "# colorMaterial: Apply attenuation.\nMUL colorTmp1, colorTmp1, attenuation.w;\n";
    // After LIT and the factor, x holds attenuation x spot (1 without
    // either): the ambient term takes the light's factor like the others.
    t.out += "# colorMaterial: Accumulate Front Colors;\nMAD frontPrimary.xyz, colorTmp1.x, " + fa + ", " +
             (frontStarted ? std::string("frontPrimary;\n") : t.fs() + ";\n");
    // Chosen before the flag is updated below: the first light's specular sum starts from 0, since
    // the register has no value yet.
    const std::string g = frontSpecStarted ? "frontSpec;\n" : "0;\n";
    if (separate && last)
      t.out += "# colorMaterial: Mov front accumulated colors to output;\n"
               "MAD result.color.front.primary, colorTmp1.y, " + fd + ", frontPrimary;\n"
               "MOV result.color.front.primary.w, " + t.alpha(true) + ";\n# If SepSpec for last light;\n"
               "# colorMaterial: Accumulate Front Colors, SepSpec;\n"
               "MAD result.color.front.secondary.xyz, colorTmp1.z, " + fsp + ", " + g;
    else if (separate)
      t.out += "MAD frontPrimary.xyz, colorTmp1.y, " + fd + ", frontPrimary;\n"
               "# colorMaterial: Accumulate Front Colors, SepSpec;\n"
               "MAD frontSpec.xyz, colorTmp1.z, " + fsp + ", " + g;
    else if (!last)
      t.out += "MAD frontPrimary.xyz, colorTmp1.y, " + fd + ", frontPrimary;\n"
               "# colorMaterial: Accumulate Front Colors, Combined Color;\n"
               "MAD frontPrimary.xyz, colorTmp1.z, " + fsp + ", frontPrimary;\n";
    else
      t.out += "MAD frontPrimary.xyz, colorTmp1.y, " + fd + ", frontPrimary;\n"
               "# colorMaterial: Accumulate Front Colors, Combined Color;\n"
               "MAD result.color.front.primary.xyz, colorTmp1.z, " + fsp + ", frontPrimary;\n"
               "MOV result.color.front.primary.w, " + t.alpha(true) + ";\n";
    frontSpecStarted = frontSpecStarted || separate;
    if (twoSided) {
      const std::string& ba = t.slot(kSlotBackAmbient);
      const std::string& bd = t.slot(kSlotBackDiffuse);
      const std::string& bsp = t.slot(kSlotBackSpecular);
      // By now colorTmp1 holds the scaled LIT result, so the back face takes its dot products
      // afresh with the negated normal instead of negating the front's.
      t.out += "# colorMaterial: TwoSided Back Lighting Eq;\nDP3 colorTmp2.x, -xformedNormal, lightDir;\n"
               "DP3 colorTmp2.y, -xformedNormal, " + half + ";\nMOV colorTmp2.w, " + m +
               ".back.shininess.x;\nLIT colorTmp2, colorTmp2;\n";
      if (spot)
        t.out += "# colorMaterial: Apply attenuation and spot factors\nMUL colorTmp2, colorTmp2, spotFactor.w;\n";
      else if (positional)
        t.out += "# colorMaterial: Apply attenuation.\nMUL colorTmp2, colorTmp2, attenuation.w;\n";
      t.out += "# colorMaterial: Accumulate Back Colors;\nMAD backPrimary.xyz, colorTmp2.x, " + ba + ", " +
               (backStarted ? std::string("backPrimary;\n") : t.bs() + ";\n");
      const std::string h = backSpecStarted ? "backSpec;\n" : "0;\n";
      if (separate && last)
        t.out += "# colorMaterial: Mov Back accumulated colors to output;\n"
                 "MAD result.color.back.primary.xyz, colorTmp2.y, " + bd + ", backPrimary;\n"
                 "MOV result.color.back.primary.w, " + t.alpha(false) + ";\n"
                 "# colorMaterial: Mov Back accumulated colors to output, SepSpec;\n"
                 "MAD result.color.back.secondary, colorTmp2.z, " + bsp + ", " + h;
      else if (separate)
        t.out += "MAD backPrimary.xyz, colorTmp2.y, " + bd + ", backPrimary;\n"
                 "# colorMaterial: Accumulate Back Colors, SepSpec;\n"
                 "MAD backSpec.xyz, colorTmp2.z, " + bsp + ", " + h;
      else if (!last)
        t.out += "MAD backPrimary.xyz, colorTmp2.y, " + bd + ", backPrimary;\n"
                 "# colorMaterial: Accumulate Back Colors, Single Color;\n"
                 "MAD backPrimary.xyz, colorTmp2.z, " + bsp + ", backPrimary;\n";
      else
        t.out += "MAD backPrimary.xyz, colorTmp2.y, " + bd + ", backPrimary;\n"
                 "# colorMaterial: Accumulate Back Colors, Single Color;\n"
                 "MAD result.color.back.primary, colorTmp2.z, " + bsp + ", backPrimary;\n"
                 "MOV result.color.back.primary.w, " + t.alpha(false) + ";\n";
      backSpecStarted = backSpecStarted || separate;
    }
    // After the first light both registers hold a partial sum, whether it began from a tracked or
    // an ordinary scene colour, so all later lights must add to them.
    frontStarted = backStarted = true;
  }
  declareLightingTemporaries(b);
}

void writeColorText(VertexProgramTextBuilder& b, const VertexKeyView& key) {
  if (key.lighting()) {
    // Every lighting path reads xformedNormal. This is the first writer to run for a program, so
    // no check of the done flag is needed, and texture generation later finds it set.
    ensureNormal(b, key.normalize());
    if (key.colorMaterial())
      writeColorMaterialLightingText(b, key);
    else
      writeLightingText(b, key);
    return;
  }
  // Without lighting the vertex colour goes to both faces, so a back-facing polygon has a defined
  // colour even if two-sided selection is on.
  b.slots[kSlotColor] = "# No Lighting String;\nMOV result.color, vertex.color;\nMOV result.color.back, vertex.color;\n";
  if (key.unlitSecondary())
    b.slots[kSlotColor] += "# Mov Secondary colors to output;\n"
                           "MOV result.color.secondary, vertex.color.secondary;\n"
                           "MOV result.color.back.secondary, vertex.color.secondary;\n";
}

// A matrix counts as identity when its flags are zero. A stack without a top gives false, which
// leads to the general matrix code and not to the shortcut.
bool isIdentityMatrix(const MatrixStack& stack) { return stack.top && stack.top->matrices[0].flags == 0; }

} // namespace

bool operator==(const FixedFunctionVertexKey& a, const FixedFunctionVertexKey& b) {
  return std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

// Each word is folded in after a one-bit shift, so equal words in different places hash
// differently. Word 0 is shifted seven times and loses its top seven bits: tracked properties 0
// and 2 differ only in bit 25 and hash alike, and only the full comparison separates them.
uint32_t hashFixedFunctionVertexKey(const FixedFunctionVertexKey& key) {
  uint32_t h = key.words[0];
  for (uint32_t i = 1; i < 8; ++i)
    h = (h << 1) ^ key.words[i];
  return h;
}

FixedFunctionVertexKey buildFixedFunctionVertexKey(const GlContext* ctx, const FixedFunctionVertexDrawFacts& facts) {
  // Must start as all zeros: the setters only add bits, and the comparison covers every word, so
  // leftovers would make equal states look different.
  FixedFunctionVertexKey key{};
  const RasterState& raster = ctx->raster;
  const LightingState& lighting = ctx->lighting;
  const bool lit = (raster.enables & CapLighting) != 0;
  setKeyBit(key, 0, 0, lit);
  // The lighting details are recorded only while lighting is on. A change to them with lighting
  // off then leaves the key as it was, and no second copy of the same program is made.
  setKeyBit(key, 0, 1, lit && lighting.localViewer);
  setKeyBit(key, 0, 2, lit && lighting.twoSided);
  setKeyBit(key, 0, 3, lit && lighting.colorControl == kSeparateSpecularColor);
  setKeyBit(key, 0, 4, facts.fragmentUsesFog);
  setKeyBit(key, 0, 5, facts.fragmentUsesFog && raster.fogCoordSource == kFogCoordinateSource);
  setKeyBit(key, 0, 6, raster.polygonModeFront != kPolygonFill || raster.polygonModeBack != kPolygonFill);
  // Normalising and rescaling share one bit because ensureNormal answers both with a full
  // normalisation.
  setKeyBit(key, 0, 7, (raster.enables & (CapNormalize | CapRescaleNormal)) != 0);
  setKeyBit(key, 1, 0, !lit && facts.fragmentUsesSecondaryColor);
  const bool colorMaterial = lit && (raster.enables & CapColorMaterial) != 0;
  setKeyBit(key, 1, 1, colorMaterial);
  const GLenum face = lighting.colorMaterialFace;
  setKeyBit(key, 1, 2, colorMaterial && (face == GL_FRONT || face == GL_FRONT_AND_BACK));
  setKeyBit(key, 1, 3, colorMaterial && (face == GL_BACK || face == GL_FRONT_AND_BACK));
  setKeyBit(key, 1, 4, facts.immediateModeDraw && ctx->resolvedSettings.perVertexMaterial == 1);
  setKeyBit(key, 2, 6, facts.pointSizeAttenuationActive);
  setKeyBit(key, 2, 7, facts.pointSizeFromAttribute);
  // Property 0 is emission, the same as an unset field, so the colour-material bit has to be read
  // before this value means anything.
  if (colorMaterial)
    setKeyByte(key, 3, lighting.colorMaterialProperty & 7);
  setKeyByte(key, 4, raster.clipPlaneEnableMask);
  if (lit) {
    // One bit per light in the low eight bits. The loop records type bits for enabled lights only,
    // so editing a disabled light does not lead to a new program.
    const uint32_t enabled = lighting.lightEnableMask & 0xFF;
    setKeyByte(key, 5, enabled);
    for (uint32_t n = 0; n < kVertexKeyLights; ++n) {
      if (!(enabled >> n & 1))
        continue;
      setKeyBit(key, 6, n, lighting.lights[n].isSpotLight != 0);
      // A w of zero in the eye-space position marks a directional light. Only the kind of light
      // enters the key; its coordinates are read from state when the program runs.
      setKeyBit(key, 7, n, lighting.lights[n].eyePosition[3] != 0.0f);
    }
  }
  // Recorded before the early return, since a fragment side can need coordinates with no
  // fixed-function texturing enabled. In that case the identity bits stay clear and the writer
  // applies the matrix rows, which are correct for an identity matrix too.
  key.words[3] = facts.texCoordComponentsNeeded;
  if (!facts.textureEnabledAny)
    return key;
  const TextureEnvironmentState& env = ctx->textureEnvironment;
  for (uint32_t unit = 0; unit < kFixedFunctionTexGenUnits; ++unit) {
    if (!(facts.activeTextureUnitMask >> unit & 1))
      continue;
    // The shift binds tighter than the AND, so this keeps one unit's four enables in place: for
    // unit 2 the mask is 0xF00.
    key.words[2] |= env.texGenEnableMask & 0xFu << (4 * unit);
    // The mode is stored whether or not its coordinate is enabled; the text writer looks at it
    // only for coordinates whose enable bit is set.
    for (uint32_t coord = 0; coord < 4; ++coord)
      key.words[4 + coord] |= (uint32_t(env.texGen[unit][coord].mode) & 0xF) << (4 * unit);
    if (isIdentityMatrix(ctx->matrixStacks.texture[unit]))
      key.words[0] |= 1u << (14 + unit);
  }
  return key;
}

// Writes sections in whatever order they are requested and joins them afterwards. The result is a
// reference to the builder's program slot, so it lasts only until the builder is used again or
// destroyed.
const std::string& buildFixedFunctionVertexProgram(const FixedFunctionVertexKey& keyWords,
                                                   VertexProgramTextBuilder& builder) {
  const VertexKeyView key(keyWords);
  resetVertexProgramTextBuilder(builder, key.perVertexMaterial());
  writeColorText(builder, key);
  if (key.fog())
    writeFogText(builder, key.fogFromAttribute());
  if (key.pointAttenuation())
    writePointSizeText(builder, key.pointSizeFromAttribute());
  // A unit that neither generates coordinates nor is needed by the fragment side gets no text, and
  // its slot stays empty from the reset.
  for (uint32_t unit = 0; unit < kFixedFunctionTexGenUnits; ++unit)
    if ((key.unitGeneration(unit) | key.unitNeeds(unit)) != 0)
      writeTexCoordText(builder, key, unit, key.unitNeeds(unit));
  std::string& program = builder.slots[kSlotProgram];
  // With position invariance the clip-space position comes from fixed-function transformation,
  // which is why no section writes result.position. Assignment, not appending, discards the
  // previous program.
  program = "!!ARBvp1.0\nOPTION ARB_position_invariant;\nOPTION ZAREL_vertex_material;\n";
  // Slot order is program order: declarations must come first, and normal, eye position and
  // reflection before the sections that read them. Slots that hold only operand names must stay
  // outside this range, or the names would end up in the program as stray text.
  for (uint32_t slot = kSlotDeclarations; slot <= kSlotPointSize; ++slot)
    program += builder.slots[slot];
  program += "END\n";
  return program;
}

} // namespace qa
