// The GLSL text of the anti-aliasing post-process: the pass-through vertex
// shader of each API and the strings a pass's fragment shader is assembled
// from (version, pass, modes, then the shared body in three parts).
//
// Every pass draws a half-size viewport; a fragment handles the 2 x 2 block
// of full-size pixels whose lower-left pixel is twice its coordinate.
// Edge masks hold four bits: 0x01 towards x + 1, 0x02 towards y + 1, 0x04
// towards x - 1 and 0x08 towards y - 1.
//
// Pass 0 writes one RGBA8UI texel per block (the right-edge strength of a
// pixel in bits 0-3 and the upper-edge strength in bits 4-7, pixels
// (0,0), (1,0), (0,1), (1,1) in x, y, z, w), copies the pixels of blocks
// with edges into the working copy and writes depth 1.0 for them. Pass 1
// keeps the dominant edges of those blocks and writes each mask as
// (0x80 | mask) / 255, the high bit telling this run's masks from stale
// ones. Pass 2 adds each pixel's left and lower edges from its neighbours
// and writes depth 1.0 for blocks with a pixel of two edges or more; pass 3
// blends those pixels and the Z-shaped lines through them into the
// attachment.
#pragma once

#include <cstdint>

namespace qa {

/// The pass-through vertex shaders: attribute 0 is the position.
inline constexpr const char* kCmaaVertexShaderEs =
    "#version 310 es\n"
    "in vec3 in_position;\n"
    "void main() { gl_Position = vec4(in_position, 1.0); }\n";
inline constexpr const char* kCmaaVertexShaderDesktop =
    "attribute vec3 in_position;\n"
    "void main() { gl_Position = vec4(in_position, 1.0); }\n";

inline constexpr const char* kCmaaVersionEs = "#version 310 es\nprecision highp float;\n";
inline constexpr const char* kCmaaVersionDesktop = "#version 430   \n";

/// The define selecting each of the four passes.
inline constexpr const char* kCmaaPassDefines[4] = {
    "#define DETECT_EDGES1 1\n",
    "#define DETECT_EDGES2 1\n",
    "#define COMBINE_EDGES 1\n",
    "#define BLUR_EDGES    1\n",
};

inline constexpr const char* kCmaaGammaDefines[2] = {"#define IN_GAMMA_CORRECT_MODE 0\n",
                                                      "#define IN_GAMMA_CORRECT_MODE 1\n"};
inline constexpr const char* kCmaaBgrDefines[2] = {"#define IN_BGR_MODE 0\n", "#define IN_BGR_MODE 1\n"};
inline constexpr const char* kCmaaDebugDefine = "#define DEBUG_OUTPUT_AAINFO 0\n";

/// The shared body, first part: the interface and the helpers every pass
/// uses. The images are write-only and carry no format: each is written
/// in the format its unit binds (R8 edge masks, the attachment's format),
/// which a format in the text would have to match.
inline constexpr const char* kCmaaBodyInterface = R"(
#ifndef DETECT_EDGES1
#define DETECT_EDGES1 0
#endif
#ifndef DETECT_EDGES2
#define DETECT_EDGES2 0
#endif
#ifndef COMBINE_EDGES
#define COMBINE_EDGES 0
#endif
#ifndef BLUR_EDGES
#define BLUR_EDGES 0
#endif
#define CMAA_IMAGE_LAYOUT(b) layout(binding = b)

#define EDGE_DETECT_THRESHOLD 13.0
#define SETTINGS_ALLOW_SHORT_Zs 1
#define CMAA_MAX_LINE_LENGTH 64

struct CmaaConstants {
  vec2 OneOverScreenSize;
};

#if COMBINE_EDGES || BLUR_EDGES
uniform CmaaConstants g_Constants;
#endif
#if DETECT_EDGES1 || BLUR_EDGES
uniform highp sampler2D g_screenTexture;
#endif
#if DETECT_EDGES1 || COMBINE_EDGES || BLUR_EDGES
uniform highp sampler2D g_src0TextureFlt;
#endif
#if DETECT_EDGES2
uniform highp usampler2D g_src0Texture4Uint;
#endif
#if DETECT_EDGES2
CMAA_IMAGE_LAYOUT(0) restrict writeonly uniform highp image2D g_resultTexture;
#endif
#if DETECT_EDGES1 || BLUR_EDGES
CMAA_IMAGE_LAYOUT(1) restrict writeonly uniform highp image2D g_resultTextureFlt4Slot1;
#endif
#if COMBINE_EDGES
CMAA_IMAGE_LAYOUT(2) restrict writeonly uniform highp image2D g_resultTextureSlot2;
#endif
#if DETECT_EDGES1
layout(location = 0) out uvec4 outEdges;
#endif
#if DETECT_EDGES2 || BLUR_EDGES
layout(early_fragment_tests) in;
#endif

ivec2 cmaaBlockOrigin() { return ivec2(gl_FragCoord.xy) * 2; }

bool cmaaInside(ivec2 p, ivec2 size) { return p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y; }

// A mask written by an earlier pass as mask / 255.
uint cmaaUnpackMask(float v) { return uint(v * 255.5); }

float cmaaDiff(vec3 a, vec3 b) {
#if IN_BGR_MODE
  return dot(abs(a - b).bgr, vec3(0.2126, 0.7152, 0.0722));
#else
  return dot(abs(a - b), vec3(0.2126, 0.7152, 0.0722));
#endif
}

vec3 cmaaEncodeSrgb(vec3 c) {
  vec3 low = c * 12.92;
  vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
  return mix(high, low, vec3(lessThan(c, vec3(0.0031308))));
}

vec4 cmaaOutputColour(vec4 c) {
#if IN_GAMMA_CORRECT_MODE
  return vec4(cmaaEncodeSrgb(c.rgb), c.a);
#else
  return c;
#endif
}
)";

/// The shared body, second part: the first three passes.
inline constexpr const char* kCmaaBodyDetect = R"(
#if DETECT_EDGES1
// The eight pixels a block's edges compare, relative to its origin.
const ivec2 kCmaaDetectOffsets[8] = ivec2[8](ivec2(0, 0), ivec2(1, 0), ivec2(2, 0), ivec2(0, 1), ivec2(1, 1),
                                             ivec2(2, 1), ivec2(0, 2), ivec2(1, 2));
// Per block pixel: its own index, its right neighbour's, its upper one's.
const ivec3 kCmaaDetectPixels[4] = ivec3[4](ivec3(0, 1, 3), ivec3(1, 2, 4), ivec3(3, 4, 6), ivec3(4, 5, 7));

void DetectEdges1() {
  ivec2 origin = cmaaBlockOrigin();
  ivec2 size = textureSize(g_screenTexture, 0);
  vec4 colours[8];
  bool stores[8];
  for (int i = 0; i < 8; ++i) {
    colours[i] = texelFetch(g_screenTexture, min(origin + kCmaaDetectOffsets[i], size - 1), 0);
    stores[i] = false;
  }
  uint blockEdges[4];
  for (int i = 0; i < 4; ++i) {
    ivec3 n = kCmaaDetectPixels[i];
    vec3 centre = colours[n.x].rgb;
    vec2 e = vec2(cmaaDiff(centre, colours[n.y].rgb), cmaaDiff(centre, colours[n.z].rgb));
    e = clamp(e - 1.0 / EDGE_DETECT_THRESHOLD, 0.0, 1.0);
    uvec2 q = uvec2(e * 15.0 + 0.99);
    blockEdges[i] = q.x | (q.y << 4);
    if (e.x > 0.0) {
      stores[n.x] = true;
      stores[n.y] = true;
    }
    if (e.y > 0.0) {
      stores[n.x] = true;
      stores[n.z] = true;
    }
  }
  outEdges = uvec4(blockEdges[0], blockEdges[1], blockEdges[2], blockEdges[3]);
  bool any = (blockEdges[0] | blockEdges[1] | blockEdges[2] | blockEdges[3]) != 0u;
  gl_FragDepth = any ? 1.0 : 0.0;
  if (!any)
    return;
  for (int i = 0; i < 8; ++i) {
    ivec2 p = origin + kCmaaDetectOffsets[i];
    if (stores[i] && cmaaInside(p, size))
      imageStore(g_resultTextureFlt4Slot1, p, colours[i]);
  }
}
#endif

#if DETECT_EDGES2
// The right and upper strengths of full-size pixel p; none outside.
vec2 cmaaStrengths(ivec2 p) {
  ivec2 blocks = textureSize(g_src0Texture4Uint, 0);
  ivec2 block = p >> 1;
  if (!cmaaInside(block, blocks))
    return vec2(0.0);
  uvec4 texel = texelFetch(g_src0Texture4Uint, block, 0);
  int index = (p.x & 1) + 2 * (p.y & 1);
  uint v = index == 0 ? texel.x : index == 1 ? texel.y : index == 2 ? texel.z : texel.w;
  return vec2(float(v & 15u), float((v >> 4) & 15u)) / 15.0;
}

void DetectEdges2() {
  ivec2 origin = cmaaBlockOrigin();
  ivec2 blocks = textureSize(g_src0Texture4Uint, 0);
  bool lastColumn = (origin.x >> 1) == blocks.x - 1;
  bool lastRow = (origin.y >> 1) == blocks.y - 1;
  for (int i = 0; i < 4; ++i) {
    ivec2 d = ivec2(i & 1, i >> 1);
    ivec2 p = origin + d;
    vec2 own = cmaaStrengths(p);
    if (own.x == 0.0 && own.y == 0.0)
      continue;
    vec2 right = cmaaStrengths(p + ivec2(1, 0));
    vec2 up = cmaaStrengths(p + ivec2(0, 1));
    vec2 left = cmaaStrengths(p - ivec2(1, 0));
    vec2 down = cmaaStrengths(p - ivec2(0, 1));
    float lowerRightUp = cmaaStrengths(p + ivec2(1, -1)).y;
    float upperLeftRight = cmaaStrengths(p + ivec2(-1, 1)).x;
    vec4 a = vec4(own, right);
    vec4 b = vec4(up, left);
    vec4 c = vec4(down, lowerRightUp, upperLeftRight);
    vec4 m4 = max(max(a, b), c);
    float maxE = max(max(m4.x, m4.y), max(m4.z, m4.w));
    float avg = dot(a + b + c, vec4(1.0)) / 12.0;
    float threshold = avg * 0.65 + maxE * 0.35;
    uint mask = 0u;
    if (own.x >= threshold && !(d.x == 1 && lastColumn))
      mask |= 1u;
    if (own.y >= threshold && !(d.y == 1 && lastRow))
      mask |= 2u;
    if (mask != 0u)
      imageStore(g_resultTexture, p, vec4(float(0x80u | mask) / 255.0));
  }
}
#endif

#if COMBINE_EDGES
// The mask pass 1 wrote at p in this run; 0 for stale values and outside.
uint cmaaFreshMask(ivec2 p, ivec2 size) {
  if (!cmaaInside(p, size))
    return 0u;
  uint v = uint(texelFetch(g_src0TextureFlt, p, 0).r * 255.0 + 0.5);
  return (v & 0x80u) != 0u ? (v & 0x0Fu) : 0u;
}

void CombineEdges() {
  ivec2 origin = cmaaBlockOrigin();
  ivec2 size = textureSize(g_src0TextureFlt, 0);
  bool several = false;
  for (int i = 0; i < 4; ++i) {
    ivec2 p = origin + ivec2(i & 1, i >> 1);
    uint mask = cmaaFreshMask(p, size) & 3u;
    if ((cmaaFreshMask(p - ivec2(1, 0), size) & 1u) != 0u)
      mask |= 4u;
    if ((cmaaFreshMask(p - ivec2(0, 1), size) & 2u) != 0u)
      mask |= 8u;
    several = several || bitCount(mask) > 1;
    if (cmaaInside(p, size))
      imageStore(g_resultTextureSlot2, p, vec4(float(mask) / 255.0));
  }
  gl_FragDepth = several ? 1.0 : 0.0;
}
#endif
)";

/// The shared body, third part: the blur and main.
inline constexpr const char* kCmaaBodyBlur = R"(
#if BLUR_EDGES
uint cmaaMask(ivec2 p) {
  ivec2 size = textureSize(g_src0TextureFlt, 0);
  return cmaaInside(p, size) ? cmaaUnpackMask(texelFetch(g_src0TextureFlt, p, 0).r) : 0u;
}

bool cmaaHas(ivec2 p, uint bits) { return (cmaaMask(p) & bits) != 0u; }

// Mask bits as (right, up, left, down); a vertical line rotates them so
// that one test serves both directions.
uvec4 cmaaBits(uint m, bool vertical) {
  uvec4 b = uvec4(m & 1u, (m >> 1) & 1u, (m >> 2) & 1u, (m >> 3) & 1u);
  return vertical ? b.yzwx : b;
}

// A two-edge pixel's share of its neighbours' colours.
void cmaaBlendPixel(ivec2 p, uint m) {
  vec4 edges = vec4(float((m >> 3) & 1u), float((m >> 1) & 1u), float(m & 1u), float((m >> 2) & 1u));
  int count = bitCount(m);
  float coefficient = count == 2 ? 0.15 * (1.0 - edges.x * edges.y) * (1.0 - edges.z * edges.w)
                      : count == 3 ? 0.13
                                   : 0.07;
  vec4 w = edges * coefficient;
  vec4 centre = texelFetch(g_screenTexture, p, 0);
  vec4 colour = w.x * texelFetch(g_screenTexture, p - ivec2(0, 1), 0);
  colour += w.y * texelFetch(g_screenTexture, p + ivec2(0, 1), 0);
  colour += w.z * texelFetch(g_screenTexture, p + ivec2(1, 0), 0);
  colour += w.w * texelFetch(g_screenTexture, p - ivec2(1, 0), 0);
  float sum = dot(w, vec4(1.0));
  colour /= sum + 0.0001;
  imageStore(g_resultTextureFlt4Slot1, p, cmaaOutputColour(mix(colour, centre, 1.0 / (1.0 + sum))));
}

// Whether two edges form a large L, whose corner stays sharp.
bool cmaaLargeL(ivec2 p, uint m) {
  return (m == 3u && cmaaHas(p - ivec2(1, 0), 2u) && cmaaHas(p - ivec2(0, 1), 1u)) ||
         (m == 9u && cmaaHas(p - ivec2(1, 0), 8u) && cmaaHas(p + ivec2(0, 1), 1u)) ||
         (m == 12u && cmaaHas(p + ivec2(1, 0), 8u) && cmaaHas(p + ivec2(0, 1), 4u)) ||
         (m == 6u && cmaaHas(p + ivec2(1, 0), 2u) && cmaaHas(p - ivec2(0, 1), 4u));
}

// The blend along a Z through p: 0 none, 1 normal, 2 inverted.
int cmaaZKind(ivec2 p, uint m, bool vertical) {
  ivec2 s = vertical ? ivec2(0, 1) : ivec2(1, 0);
  uvec4 e = cmaaBits(m, vertical);
  uvec4 prev = cmaaBits(cmaaMask(p - s), vertical);
  uvec4 next = cmaaBits(cmaaMask(p + s), vertical);
  uvec4 second = cmaaBits(cmaaMask(p + 2 * s), vertical);
  if (e.x == 1u && e.y == 1u && next.w == 1u && e.z == 0u && next.x == 0u && e.w == 0u && next.y == 0u &&
      (prev.y == 1u || second.w == 1u))
    return 1;
  if (e.x == 1u && e.w == 1u && next.y == 1u && e.z == 0u && next.x == 0u && e.y == 0u && next.w == 0u &&
      (prev.w == 1u || second.y == 1u))
    return 2;
  return 0;
}

void cmaaBlendZ(ivec2 p, bool vertical, bool inverted) {
  ivec2 s = vertical ? ivec2(0, 1) : ivec2(1, 0);
  uint traceLeft, traceRight, stopLeft, stopRight;
  if (vertical) {
    traceLeft = inverted ? 1u : 4u;
    traceRight = inverted ? 4u : 1u;
    stopLeft = 2u;
    stopRight = 8u;
  } else {
    traceLeft = inverted ? 8u : 2u;
    traceRight = inverted ? 2u : 8u;
    stopLeft = 1u;
    stopRight = 4u;
  }
  int lengthLeft = CMAA_MAX_LINE_LENGTH;
  int lengthRight = CMAA_MAX_LINE_LENGTH;
  for (int i = 1; i < CMAA_MAX_LINE_LENGTH; ++i) {
    bool endLeft = (cmaaMask(p - s * i) & (traceLeft | stopLeft)) != traceLeft;
    bool endRight = (cmaaMask(p + s * (i + 1)) & (traceRight | stopRight)) != traceRight;
    if (endLeft || endRight) {
      lengthLeft = 1 + i - (endLeft ? 1 : 0);
      lengthRight = 1 + i - (endRight ? 1 : 0);
      break;
    }
  }
  float leftOdd = 0.15 * float(lengthLeft % 2);
  float rightOdd = 0.15 * float(lengthRight % 2);
  int from = 1 - (lengthLeft + 1) / 2;
  int to = (lengthRight + 1) / 2;
  float total = float(to - from + 1) - leftOdd - rightOdd;
  vec2 d = vertical ? vec2(1.0, 0.0) : vec2(0.0, -1.0);
  for (int i = from; i <= to; ++i) {
    float m = clamp((float(i) + 0.5 - leftOdd - float(from)) / total, 0.0, 1.0);
    float k = m - (i > 0 ? 1.0 : 0.0);
    if (!inverted)
      k = -k;
    ivec2 q = p + s * i;
    vec2 at = (vec2(q) + 0.5 + d * k) * g_Constants.OneOverScreenSize;
    imageStore(g_resultTextureFlt4Slot1, q, cmaaOutputColour(textureLod(g_screenTexture, at, 0.0)));
  }
}

void BlurEdges() {
  ivec2 origin = cmaaBlockOrigin();
  ivec2 zPixels[4];
  bool zVertical[4];
  bool zInverted[4];
  int zCount = 0;
  for (int i = 0; i < 4; ++i) {
    ivec2 p = origin + ivec2(i & 1, i >> 1);
    uint m = cmaaMask(p);
    int count = bitCount(m);
    if (count < 2)
      continue;
    if (count == 2) {
      bool parallel = m == 5u || m == 10u;
      if (parallel || cmaaLargeL(p, m))
        continue;
    }
    cmaaBlendPixel(p, m);
    if (count != 2 || SETTINGS_ALLOW_SHORT_Zs == 0)
      continue;
    uint rightMask = cmaaMask(p + ivec2(1, 0));
    uint upperMask = cmaaMask(p + ivec2(0, 1));
    bool horizontalA = m == 3u && (rightMask & 8u) != 0u;
    bool horizontalB = m == 9u && (rightMask & 2u) != 0u;
    bool vertical = (m == 6u && (upperMask & 1u) != 0u) || (m == 3u && (upperMask & 4u) != 0u);
    bool horizontal = horizontalA || horizontalB;
    if (horizontal && vertical) {
      uint leftMask = cmaaMask(p - ivec2(1, 0));
      horizontal = (horizontalA && (leftMask & 2u) != 0u) || (horizontalB && (leftMask & 8u) != 0u);
      vertical = !horizontal;
    }
    if (!horizontal && !vertical)
      continue;
    int kind = cmaaZKind(p, m, vertical);
    if (kind == 0)
      continue;
    zPixels[zCount] = p;
    zVertical[zCount] = vertical;
    zInverted[zCount] = kind == 2;
    ++zCount;
  }
  for (int i = 0; i < zCount; ++i)
    cmaaBlendZ(zPixels[i], zVertical[i], zInverted[i]);
}
#endif

void main() {
#if DETECT_EDGES1
  DetectEdges1();
#elif DETECT_EDGES2
  DetectEdges2();
#elif COMBINE_EDGES
  CombineEdges();
#else
  BlurEdges();
#endif
}
)";

/// The eight fragment strings of \p pass (0-3) for the API and modes.
inline void cmaaFragmentStrings(bool es, uint32_t pass, bool gamma, bool bgr, const char* out[8]) {
  out[0] = es ? kCmaaVersionEs : kCmaaVersionDesktop;
  out[1] = kCmaaPassDefines[pass & 3u];
  out[2] = kCmaaGammaDefines[gamma ? 1 : 0];
  out[3] = kCmaaBgrDefines[bgr ? 1 : 0];
  out[4] = kCmaaDebugDefine;
  out[5] = kCmaaBodyInterface;
  out[6] = kCmaaBodyDetect;
  out[7] = kCmaaBodyBlur;
}

} // namespace qa
