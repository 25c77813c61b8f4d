// SurfaceState encoding: the field tables of the encoders, checked by
// decoding the states with the independent decoder and comparing with
// values worked out here from the resource layouts.
#include "SurfaceFixture.h"

#include "core/context/Settings.h"
#include "hw/SurfaceOperations.h"

#include <cstring>
#include <string>

namespace qa::test {
namespace {

using namespace HvqFlag;

// Values of the cache-control field, which tell the templates apart: 47 for modes 0 and 1, 46 for
// modes 2 and 3, and 30 for modes 2 and 3 on a direct surface. A state built from the wrong
// template shows at once in this field.
constexpr uint32_t kSamplingUsage = 47;
constexpr uint32_t kRenderUsage = 46;
constexpr uint32_t kDirectRenderUsage = 30;
/// A two-plane (luma and interleaved chroma) layout of the memory library.
constexpr HvqFormat kTwoPlaneFormat = 364;

class SurfaceStates : public SurfaceFixture {};

// The named edge cases, one row each: what is set up and what the state
// must show.
enum class Setup { Plain2D, Rotated, DepthTarget, DepthTargetAllowed, Cube12, Cube6, KeepSelects, Alpha16 };

struct NamedCase {
  const char* name;
  Setup setup;
  uint32_t mode;
  int32_t rotation;
  bool inverse;
  bool nullTileWorkaround;
  // Expected fields; ~0u: not checked.
  uint32_t type, format, width, height, rotationField, depth, minArrayElement, mipCount, minLod, tileMode;
  uint32_t selects[4];
};

constexpr uint32_t X = ~0u;

// Each row builds a resource and a view, encodes them and compares the decoded fields with the
// row. A field marked X is left out, so a row pins down only what its name is about.
TEST_F(SurfaceStates, NamedCasesDecodeAsThePartOfTheSurfaceTheyName) {
  const NamedCase cases[] = {
      {"default sampled 2D", Setup::Plain2D, 1, 0, false, false, 1, 5, 64, 32, 0, 1, 0, 0, 0, X, {4, 5, 6, 7}},
      {"rotation 1 swaps", Setup::Rotated, 1, 1, false, false, 1, 5, 32, 64, 1, X, X, X, X, X, {X, X, X, X}},
      {"rotation 3 swaps", Setup::Rotated, 1, 3, false, false, 1, 5, 32, 64, 3, X, X, X, X, X, {X, X, X, X}},
      {"rotation 2 keeps size", Setup::Rotated, 1, 2, false, false, 1, 5, 64, 32, 2, X, X, X, X, X, {X, X, X, X}},
      {"inverse of 1 is 3", Setup::Rotated, 1, 1, true, false, 1, 5, 32, 64, 3, X, X, X, X, X, {X, X, X, X}},
      {"inverse of 3 is 1", Setup::Rotated, 1, 3, true, false, 1, 5, 32, 64, 1, X, X, X, X, X, {X, X, X, X}},
      {"inverse of 2 is 0", Setup::Rotated, 1, 2, true, false, 1, 5, 64, 32, 0, X, X, X, X, X, {X, X, X, X}},
      {"depth target is null", Setup::DepthTarget, 2, 0, false, false, 7, X, X, X, X, X, X, X, X, 0, {X, X, X, X}},
      {"null depth target in tall tiles", Setup::DepthTarget, 2, 0, false, true, 7, X, X, X, X, X, X, X, X, 3,
       {X, X, X, X}},
      {"depth target allowed", Setup::DepthTargetAllowed, 2, 0, false, false, 1, X, X, X, X, X, X, X, X, X,
       {4, 5, 6, 7}},
      {"cube of 12 faces", Setup::Cube12, 1, 0, false, false, 3, X, X, X, X, 2, 0, X, X, X, {X, X, X, X}},
      {"cube of 6 faces", Setup::Cube6, 1, 0, false, false, 3, X, X, X, X, 1, 0, X, X, X, {X, X, X, X}},
      {"kind 10 keeps the template", Setup::KeepSelects, 1, 0, false, false, 1, X, X, X, X, X, X, X, X, X,
       {4, 5, 6, 7}},
      {"16-bit alpha", Setup::Alpha16, 1, 0, false, false, 1, 266, X, X, X, X, X, X, X, X, {0, 0, 0, 4}},
  };
  for (const NamedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A workaround set by an earlier row would otherwise stay in the table and change the null
    // surface of the rows after it.
    wa = WaTable{};
    if (c.nullTileWorkaround)
      setWorkaround(169, 2);
    std::unique_ptr<TestResource> resource;
    const PixelFormatFields* format = &kColourFormat;
    SurfaceViewParams view;
    // Rows that leave this false pass a null view, so the encoder's behaviour without a view is
    // covered too.
    bool withView = false;
    switch (c.setup) {
    case Setup::Plain2D:
    case Setup::Rotated:
      // The resource is 64 by 32, not square, so that a swap is visible: rotations 1 and 3 must
      // give 32 by 64, while rotation 2 leaves 64 by 32.
      resource = colour2D(64, 32);
      view.rotation = c.rotation;
      view.inverseRotation = c.inverse;
      withView = c.setup == Setup::Rotated;
      break;
    case Setup::DepthTarget:
    case Setup::DepthTargetAllowed: {
      // Linear, so that only the null-surface workaround can give tile mode 3.
      resource = make(description(Resource2D, fmt::R32, 64, 32, {depthSurface, linear}));
      // The same linear depth resource gives a null surface (type 7) without this permission and
      // an ordinary 2D one (type 1) with it.
      view.allowDepthStencilTarget = c.setup == Setup::DepthTargetAllowed;
      withView = true;
      break;
    }
    case Setup::Cube12:
    case Setup::Cube6: {
      HvqResourceDesc d = description(ResourceCube, fmt::R32, 32, 32, {tiledTall});
      // The array size counts cubes, not faces: 2 cubes make the 12 faces, and the depth field is
      // expected to be 2, not 12.
      d.arraySize = c.setup == Setup::Cube12 ? 2 : 1;
      resource = make(d);
      break;
    }
    case Setup::KeepSelects:
      resource = colour2D(16, 16);
      view.channelSelectKind = 10;
      withView = true;
      break;
    case Setup::Alpha16:
      resource = colour2D(16, 16);
      // The row expects selects 0, 0, 0 and 4: the three colours read as zero and alpha reads the
      // red channel, where this format keeps its single component.
      format = &kAlpha16;
      withView = true;
      break;
    }
    AuxSurfaceDesc desc = describe(*resource, *format);
    const DecodedSurfaceState s = encode(c.mode, desc, nullptr, withView ? &view : nullptr);
    // The three arrays below run in parallel: a field added to one must be added at the same place
    // in the others, or values are compared under the wrong name.
    const uint32_t fields[] = {s.type,  s.format,          s.width,    s.height, s.rotation,
                               s.depth, s.minArrayElement, s.mipCount, s.minLod, s.tileMode};
    const uint32_t expected[] = {c.type,  c.format,          c.width,    c.height, c.rotationField,
                                 c.depth, c.minArrayElement, c.mipCount, c.minLod, c.tileMode};
    const char* names[] = {"type", "format", "width", "height", "rotation", "depth", "min array element",
                           "mip count", "min LOD", "tile mode"};
    for (size_t i = 0; i < std::size(fields); ++i) {
      if (expected[i] != X) {
        EXPECT_EQ(fields[i], expected[i]) << names[i];
      }
    }
    const uint32_t selects[] = {s.redSelect, s.greenSelect, s.blueSelect, s.alphaSelect};
    for (int i = 0; i < 4; ++i) {
      if (c.selects[i] != X) {
        EXPECT_EQ(selects[i], c.selects[i]) << "select " << i;
      }
    }
    if (c.setup == Setup::Plain2D) {
      EXPECT_EQ(s.surfaceArray, 0u);
    }
  }
}

// Checks which template a state starts from. Sampling modes keep the sampling template even for a
// direct surface; only the two render modes switch to another one.
TEST_F(SurfaceStates, TemplatesFollowTheModeAndTheDirectSurface) {
  auto resource = colour2D(32, 32);
  AuxSurfaceDesc desc = describe(*resource);
  struct Case {
    uint32_t mode;
    bool direct;
    uint32_t usage;
  } cases[] = {{0, false, kSamplingUsage}, {1, false, kSamplingUsage}, {1, true, kSamplingUsage},
               {2, false, kRenderUsage},   {3, false, kRenderUsage},   {2, true, kDirectRenderUsage},
               {3, true, kDirectRenderUsage}};
  for (const Case& c : cases) {
    desc.directSurface = c.direct;
    EXPECT_EQ(encode(c.mode, desc).cacheControl, c.usage) << "mode " << c.mode << " direct " << c.direct;
  }
  // The edit-only mode keeps what the caller's state holds.
  state.dwords[1] = 0x55u << 24;
  // 0x55 was put at bit 24 of the second dword, where the cache-control field begins. It comes
  // back unchanged because this mode loads no template over the state.
  EXPECT_EQ(encode(kSurfaceModeEditOnly, desc).cacheControl, 0x55u);
}

// The two rotations are chosen as each other's inverse, so the result names its source: the
// description's 1 is encoded as 3, the view's 3 as 1. The view does not ask for an inverse itself;
// the direct surface brings it.
TEST_F(SurfaceStates, DirectSurfacesTakeTheDescriptionsRotationAsItsInverse) {
  auto resource = colour2D(64, 16);
  AuxSurfaceDesc desc = describe(*resource);
  desc.directSurface = 1;
  desc.rotation = 1;
  SurfaceViewParams view;
  view.rotation = 3;
  // Sampling and the first render mode take the description's rotation
  // (encoded inverted); the second render mode keeps the view's.
  EXPECT_EQ(encode(1, desc, nullptr, &view).rotation, 3u);
  EXPECT_EQ(encode(2, desc, nullptr, &view).rotation, 3u);
  EXPECT_EQ(encode(3, desc, nullptr, &view).rotation, 1u);
  // Rotation 1 swaps the 64 by 16 size, so the width is the resource's height.
  EXPECT_EQ(encode(3, desc, nullptr, &view).width, 16u);
}

// Sampling writes the candidate as it is, while both render modes look it up: twelve values are
// replaced, 5 and 0 pass through, and values that are no format end as 199. Candidate 3, for
// example, samples as 3 and renders as 2.
TEST_F(SurfaceStates, RenderFormatsSubstituteTwelveFormatsAndRefuseNonFormats) {
  auto resource = colour2D(16, 16);
  struct Case {
    uint16_t candidate;
    uint32_t sampled, rendered;
  } cases[] = {{3, 3, 2},       {4, 4, 1},       {6, 6, 0},       {139, 139, 135}, {140, 140, 134},
               {142, 142, 128}, {151, 151, 133}, {235, 235, 199}, {236, 236, 200}, {238, 238, 209},
               {241, 241, 215}, {242, 242, 214}, {5, 5, 5},       {0, 0, 0},
               // No format at 9, nothing at 900: a format-less target.
               {9, 9, 199},     {900, 900 & 0x3FF, 199}};
  for (const Case& c : cases) {
    PixelFormatFields format = kColourFormat;
    // The copy is made anew for each row, so the other fields stay those of the colour format and
    // only the candidate varies.
    format.primaryFormat = c.candidate;
    AuxSurfaceDesc desc = describe(*resource, format);
    EXPECT_EQ(encode(1, desc).format, c.sampled) << c.candidate;
    EXPECT_EQ(encode(2, desc).format, c.rendered) << c.candidate;
    EXPECT_EQ(encode(3, desc).format, c.rendered) << c.candidate;
  }
}

// Follows the choice of format from the weakest rule to the strongest: the path decides between
// primary and linear format, the view can prefer the primary one, and an override beats both. The
// two formats differ (5 and 0x20) so that each answer names its source.
TEST_F(SurfaceStates, FormatChoiceFollowsPathOverrideAndLayout) {
  auto resource = colour2D(16, 16);
  PixelFormatFields format = kColourFormat;
  format.primaryFormat = 5;
  format.linearFormat = 0x20;
  AuxSurfaceDesc desc = describe(*resource, format);
  SurfaceViewParams view;
  EXPECT_EQ(encode(1, desc, nullptr, nullptr, true).format, 5u) << "colour path: primary";
  EXPECT_EQ(encode(1, desc, nullptr, nullptr, false).format, 0x20u) << "other paths: the linear twin";
  view.preferPrimaryFormat = 1;
  EXPECT_EQ(encode(1, desc, nullptr, &view, false).format, 5u);
  // All ten bits of the format field. The override skips the render lookup, which would have
  // turned a value that is no format into 199.
  view.formatOverride = 0x3FF;
  EXPECT_EQ(encode(2, desc, nullptr, &view).format, 0x3FFu) << "an override is written as it is";
  // The description refers to this format instead of holding a copy, so the change reaches desc
  // without describing the resource again. For the same reason the format must outlive the
  // description.
  format.formatId = kNoLayoutFormatId;
  EXPECT_EQ(encode(2, desc).format, 199u) << "a target without layout";
  EXPECT_EQ(encode(1, desc).format, 5u);
}

TEST_F(SurfaceStates, SamplerBitFormatsUnderTheirWorkaround) {
  auto resource = colour2D(16, 16);
  // The last two are the counter-examples. 393 lies between the listed 392 and 394, so an encoder
  // that tested a range instead of the single values would fail here.
  const uint16_t formats[] = {391, 392, 394, 410, 418, 393, 5};
  for (bool workaround : {false, true}) {
    // Starts each pass from an empty table, so the first one really runs without the workaround.
    wa = WaTable{};
    if (workaround)
      setWorkaround(153, 7);
    for (uint16_t f : formats) {
      PixelFormatFields format = kColourFormat;
      format.primaryFormat = f;
      const bool listed = f != 393 && f != 5;
      EXPECT_EQ(encode(1, describe(*resource, format)).samplerBit, workaround && listed ? 1u : 0u)
          << f << " workaround " << workaround;
    }
  }
}

/// The select codes: zero 0, one 1, red 4, green 5, blue 6, alpha 7; 8 the
/// format's alpha when sampling (alpha when rendering); 9 the template's.
struct SelectRow {
  int32_t kind;
  // In the order red, green, blue, alpha.
  uint32_t selects[4];
};
// Marks for this table only. A select field has three bits and holds 0 to 7, so 8 and 9 cannot be
// mistaken for a real code.
constexpr uint32_t kAlphaOrOne = 8, kTemplateSelect = 9;
// Kinds 0 and 11 differ in alpha alone: 0 asks the format, 11 reads the alpha channel whatever the
// format has. Kinds 10, 14 and -2 must leave the state untouched, -2 and 14 being values outside
// the run from -1 to 13.
constexpr SelectRow kSelectRows[] = {
    {-1, {4, 5, 6, kAlphaOrOne}}, {0, {4, 5, 6, kAlphaOrOne}}, {1, {4, 0, 0, 1}},
    {2, {0, 4, 0, 1}},            {3, {0, 0, 4, 1}},           {4, {0, 0, 0, 4}},
    {5, {6, 5, 4, 1}},            {6, {6, 5, 4, kAlphaOrOne}}, {7, {kAlphaOrOne, 6, 5, 4}},
    {8, {kAlphaOrOne, 4, 5, 6}},  {9, {5, 4, kAlphaOrOne, 6}}, {10, {9, 9, 9, 9}},
    {11, {4, 5, 6, 7}},           {12, {4, 4, 4, 4}},          {13, {5, 5, 5, 5}},
    {14, {9, 9, 9, 9}},           {-2, {9, 9, 9, 9}},
};

// Calls the two select writers directly and not through the encoder, which would load a template
// first and wipe out the preset that "unchanged" is measured against.
TEST_F(SurfaceStates, ChannelSelectsOfEveryKindInBothColumns) {
  auto resource = colour2D(16, 16);
  // A state whose selects differ from every row, so "unchanged" shows.
  const uint32_t kPreset[4] = {1, 1, 0, 0};
  for (const PixelFormatFields* format : {&kColourFormat, &kColourWithoutAlpha}) {
    // A format without alpha reads as one when sampled. Rendering makes no such difference, so the
    // target column expects the alpha channel (7) for both formats.
    const uint32_t samplingAlpha = format == &kColourWithoutAlpha ? 1 : 7;
    AuxSurfaceDesc desc = describe(*resource, *format);
    for (const SelectRow& row : kSelectRows) {
      for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE("kind " + std::to_string(row.kind) + " mode " + std::to_string(mode) + " format " +
                     std::to_string(format->formatId));
        SurfaceViewParams view;
        view.channelSelectKind = row.kind;
        // Four three-bit fields, red highest. The preset 1, 1, 0, 0 gives 0x02400000. It is
        // written again for every row, since the writers change these very bits.
        state.dwords[7] = kPreset[0] << 25 | kPreset[1] << 22 | kPreset[2] << 19 | kPreset[3] << 16;
        if (mode == 1)
          setSamplingChannelSelects(&view, desc, state);
        else
          setTargetChannelSelects(&view, state);
        const DecodedSurfaceState s = decodeSurfaceState(state.dwords);
        const uint32_t got[4] = {s.redSelect, s.greenSelect, s.blueSelect, s.alphaSelect};
        for (int i = 0; i < 4; ++i) {
          uint32_t want = row.selects[i];
          // Kind 7 as an example, for a format without alpha: sampling expects 1, 6, 5, 4 and
          // rendering expects 7, 6, 5, 4.
          if (want == kAlphaOrOne)
            want = mode == 1 ? samplingAlpha : 7;
          if (want == kTemplateSelect)
            want = kPreset[i];
          EXPECT_EQ(got[i], want) << "channel " << i;
        }
      }
    }
  }
}

// Alignments 4, 8 and multiples of 16 have codes 1, 2 and 3 in both directions. For anything else
// the directions part: 2 and 12 give horizontal code 1 but vertical code 0.
TEST_F(SurfaceStates, AlignmentCodes) {
  auto resource = colour2D(64, 64);
  struct Case {
    uint32_t alignment, horizontal, vertical;
  } cases[] = {{2, 1, 0}, {4, 1, 1}, {8, 2, 2}, {12, 1, 0}, {16, 3, 3}, {32, 3, 3}};
  for (const Case& c : cases) {
    // Written straight into the finished layout, so that the encoder sees values, such as 12, that
    // do not depend on what the memory library would choose.
    resource->layout().main.horizontalAlignment = c.alignment;
    resource->layout().main.verticalAlignment = c.alignment;
    const DecodedSurfaceState s = encode(1, describe(*resource));
    EXPECT_EQ(s.horizontalAlignment, c.horizontal) << c.alignment;
    EXPECT_EQ(s.verticalAlignment, c.vertical) << c.alignment;
  }
  // 1D states carry no alignment codes: the template's stay.
  auto line = make(description(Resource1D, fmt::R32, 64, 1, {linear}));
  // An alignment of 16 would give code 3 if it were encoded, so the 1 expected below can only be
  // the template's.
  line->layout().main.horizontalAlignment = 16;
  const DecodedSurfaceState s = encode(1, describe(*line));
  EXPECT_EQ(s.type, 0u);
  EXPECT_EQ(s.horizontalAlignment, 1u);
  EXPECT_EQ(s.verticalAlignment, 1u);
}

// The subresource and the view add up when sampling, and the fields are checked against the sums.
// The array has a highest level of 5 and six layers.
TEST_F(SurfaceStates, SamplingArrayAndMipFieldsOfSubresources) {
  auto array = colour2D(64, 64, 5, 6);
  AuxSurfaceDesc desc = describe(*array);
  SurfaceSubresource sub{};
  sub.level = 2;
  sub.firstLayer = 3;
  sub.layerCountMinusOne = 1;
  SurfaceViewParams view;
  view.minLod = 1;
  view.firstLayer = 1;
  DecodedSurfaceState s = encode(1, desc, &sub, &view);
  EXPECT_EQ(s.minLod, 3u) << "the view's minimum LOD plus the level";
  EXPECT_EQ(s.minArrayElement, 4u) << "the view's first layer plus the first layer";
  EXPECT_EQ(s.depth, 6u) << "layers 0 to 5: the view's last layer, 4 + 1, is reachable";
  EXPECT_EQ(s.viewExtent, 1u);
  EXPECT_EQ(s.surfaceArray, 1u);
  // The field holds the levels beyond the first visible one: with levels 3, 4 and 5 reachable it
  // is 2. The whole array below starts at level 0 and shows 5.
  EXPECT_EQ(s.mipCount, 5u - 3u);
  // Without a Subresource the whole array.
  s = encode(1, desc);
  EXPECT_EQ(s.depth, 6u);
  EXPECT_EQ(s.minArrayElement, 0u);
  EXPECT_EQ(s.mipCount, 5u);

  HvqResourceDesc volume = description(Resource3D, fmt::R32, 32, 32, {tiledTall});
  volume.depth = 8;
  volume.maxLod = 3;
  auto box = make(volume);
  AuxSurfaceDesc boxDesc = describe(*box);
  // The subresource still names first layer 3, but a volume has no array layers, so the element
  // stays 0. The level does count: minimum LOD 2 leaves 3 - 2 = 1 further level.
  s = encode(1, boxDesc, &sub);
  EXPECT_EQ(s.type, 2u);
  EXPECT_EQ(s.depth, 8u);
  EXPECT_EQ(s.surfaceArray, 0u);
  EXPECT_EQ(s.minArrayElement, 0u);
  EXPECT_EQ(s.minLod, 2u);
  EXPECT_EQ(s.mipCount, 1u);
}

// For a target the mip-count field holds the one level to draw to, unlike in sampling, where it
// holds a range. The layer fields follow the same rules in both.
TEST_F(SurfaceStates, RenderArrayFieldsOfSubresources) {
  auto array = colour2D(64, 64, 3, 8);
  SurfaceSubresource sub{};
  sub.level = 2;
  sub.firstLayer = 5;
  sub.layerCountMinusOne = 2;
  DecodedSurfaceState s = encode(2, describe(*array), &sub);
  EXPECT_EQ(s.mipCount, 2u) << "the level to render";
  EXPECT_EQ(s.minArrayElement, 5u);
  EXPECT_EQ(s.depth, 8u) << "layers 0 to 7: the view's last layer, 5 + 2, is reachable";
  EXPECT_EQ(s.viewExtent, 2u);
  EXPECT_EQ(s.surfaceArray, 1u);

  HvqResourceDesc volume = description(Resource3D, fmt::R32, 32, 32, {tiledTall});
  volume.depth = 16;
  auto box = make(volume);
  // From here the subresource carries a depth too, and the depth field must show 16 slices. The
  // level goes to the mip-count field, so the minimum LOD stays 0 although level 2 is still named.
  sub.depth = 16;
  s = encode(2, describe(*box), &sub);
  EXPECT_EQ(s.depth, 16u);
  EXPECT_EQ(s.viewExtent, 2u);
  EXPECT_EQ(s.surfaceArray, 0u);
  EXPECT_EQ(s.minLod, 0u);

  // A cube target is a 2D array of faces.
  HvqResourceDesc cube = description(ResourceCube, fmt::R32, 32, 32, {tiledTall});
  // The face bits belong to sampling in mode 1, where all six are set (0x3F). Mode 0 leaves them
  // clear even for the same cube.
  auto faces = make(cube);
  EXPECT_EQ(encode(2, describe(*faces)).type, 1u);
  EXPECT_EQ(encode(1, describe(*faces)).cubeFaces, 0x3Fu);
  EXPECT_EQ(encode(0, describe(*faces)).cubeFaces, 0u);
}

// The code is the base-two logarithm of the sample count, so 16 samples give 4, and the
// multisampled bit follows from a count above 1.
TEST_F(SurfaceStates, SampleCodesAndDepthStencilLayout) {
  struct Case {
    uint32_t samples, code;
  } cases[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}};
  for (const Case& c : cases) {
    HvqResourceDesc d = description(Resource2D, fmt::R32, 64, 64, {tiledTall});
    d.samples = c.samples;
    auto resource = make(d);
    // A sample count that the memory library cannot lay out is passed over and does not fail the
    // test.
    if (!resource->valid())
      continue;
    DecodedSurfaceState s = encode(1, describe(*resource));
    EXPECT_EQ(s.sampleCode, c.code) << c.samples;
    EXPECT_EQ(s.multisampled, c.samples > 1 ? 1u : 0u) << c.samples;
    SurfaceViewParams view;
    // Overrides the resource's own count, so the code must be 0 for every row, not just for the
    // first.
    view.singleSample = 1;
    EXPECT_EQ(encode(1, describe(*resource), nullptr, &view).sampleCode, 0u) << c.samples;
  }
  auto depth = make(description(Resource2D, fmt::R32, 64, 64, {depthSurface, tiledTall}));
  EXPECT_EQ(encode(1, describe(*depth)).depthStencilLayout, 1u);
  auto stencil = make(description(Resource2D, fmt::R8, 64, 64, {separateStencil}));
  EXPECT_EQ(encode(1, describe(*stencil)).depthStencilLayout, 1u);
  auto colour = colour2D(64, 64);
  EXPECT_EQ(encode(1, describe(*colour)).depthStencilLayout, 0u);
}

// A separate stencil becomes a null surface as a target until the view allows it. The view then
// also asks for level 0 geometry, which takes the size from the mip accessors.
TEST_F(SurfaceStates, SeparateStencilTargetsAndLevel0Geometry) {
  HvqResourceDesc d = description(Resource2D, fmt::R8, 100, 60, {separateStencil});
  auto stencil = make(d);
  AuxSurfaceDesc desc = describe(*stencil);
  EXPECT_EQ(encode(2, desc).type, 7u) << "not allowed as a target";
  SurfaceViewParams view;
  view.allowSeparateStencilTarget = 1;
  view.level0Geometry = 1;
  const DecodedSurfaceState s = encode(2, desc, nullptr, &view);
  EXPECT_EQ(s.type, 1u);
  EXPECT_EQ(s.width, getMipWidth(stencil->layout(), 0));
  EXPECT_EQ(s.height, getMipHeight(stencil->layout(), 0));
  const uint32_t tile = getResourceTileMode(stencil->layout());
  // With level 0 geometry a tile mode of 1 is expected as 3, and other modes pass unchanged. The
  // laid-out resources test below allows stencil targets without that geometry and expects the
  // resource's own mode.
  EXPECT_EQ(s.tileMode, tile == 1 ? 3u : tile);
}

// Covers two sources of an offset: a record attached to the description, and the image record of a
// texture's subresource under a block view. The units differ: the first x is divided by 4 alone,
// the second is turned from bytes into elements first.
TEST_F(SurfaceStates, OffsetRecordAndImageOffsetAddressing) {
  auto resource = colour2D(256, 128, 4, 3);
  AuxSurfaceDesc desc = describe(*resource);
  const ImageOffsetRecord at{4096, 40, 24};
  desc.offset = &at;
  DecodedSurfaceState s = encode(1, desc);
  EXPECT_EQ(s.surfaceBase, 4096u);
  EXPECT_EQ(s.xOffset, 10u);
  // The offset fields count in fours, so 40 and 24 become 10 and 6. The Y field has three bits,
  // hence the mask.
  EXPECT_EQ(s.yOffset, 6u & 7u);
  desc.offset = nullptr;

  // Level 2, face 0, layer 1 of a texture: its record, in block units.
  ImageOffsetRecord layers[3] = {{0, 0, 0}, {0x12000, 26, 9}, {0, 0, 0}};
  TextureImageLayout images[5] = {};
  // One entry per level for each face, so face 0 at level 2 is entry 2. It holds three layer
  // records, and only the middle one is nonzero: picking the wrong layer would give base 0.
  images[2] = TextureImageLayout{layers, 3};
  // One pair for each of three vertices; the encoder is expected to fill all of them.
  BlitCoordinatePair coordinates[3] = {};
  TextureSurfaceFields texture{};
  texture.images = images;
  texture.faceCount = 1;
  texture.levelCount = 5;
  texture.blitCoordinates = coordinates;
  texture.format = &kColourFormat;
  SurfaceSubresource sub{};
  sub.texture = &texture;
  sub.level = 2;
  sub.layer = 1;
  SurfaceViewParams view;
  view.blockView = 1;
  s = encode(2, desc, &sub, &view);
  const uint32_t bytes = uint32_t(getBitsPerPixel(resource->layout())) / 8;
  // At four bytes an element, 26 bytes are 6 elements. The offset field takes 6 / 4 = 1, and 2
  // elements remain; for y, 9 gives 2 with 1 left. What the fields cannot hold is made up by size
  // and coordinates below.
  const uint32_t x = 26 / bytes, y = 9;
  EXPECT_EQ(s.surfaceBase, 0x12000u);
  EXPECT_EQ(s.xOffset, x / 4);
  EXPECT_EQ(s.yOffset, y / 4);
  // The base already points at the one image, so every level and layer field must be zero. Left at
  // level 2 or layer 1, they would apply the selection a second time.
  EXPECT_EQ(s.surfaceArray, 0u);
  EXPECT_EQ(s.depth, 1u);
  EXPECT_EQ(s.mipCount, 0u);
  EXPECT_EQ(s.minLod, 0u);
  EXPECT_EQ(s.viewExtent, 0u);
  EXPECT_EQ(s.minArrayElement, 0u);
  // 256 x 128 at level 2 is 64 x 32, widened by the remainders.
  EXPECT_EQ(s.width, 64u + x % 4);
  // The surface now starts up to three elements before the image, so it must grow by the same
  // amount or the last columns and rows would fall outside: here 66 by 33.
  EXPECT_EQ(s.height, 32u + y % 4);
  // The remainders move the drawing to where the image really begins. Only the first half of each
  // pair gets them; the second half stays at 0.
  for (const BlitCoordinatePair& pair : coordinates) {
    EXPECT_EQ(pair.first[0], float(x % 4)) << "render side";
    EXPECT_EQ(pair.first[1], float(y % 4));
    EXPECT_EQ(pair.second[0], 0.0f);
  }
}

// Sizes are rounded up to whole 4 by 4 blocks, so a partly filled block at the edge still counts:
// 70 by 30 texels become 18 by 8 blocks.
TEST_F(SurfaceStates, BlockViewsCountCompressionBlocks) {
  auto resource = colour2D(70, 30);
  SurfaceViewParams view;
  view.blockView = 1;
  DecodedSurfaceState s = encode(1, describe(*resource, kBlockFormat), nullptr, &view);
  EXPECT_EQ(s.width, (70u + 3) / 4);
  EXPECT_EQ(s.height, (30u + 3) / 4);
  // An uncompressed format has no block: the size stays.
  s = encode(1, describe(*resource, kColourFormat), nullptr, &view);
  EXPECT_EQ(s.width, 70u);
  EXPECT_EQ(s.height, 30u);
}

TEST_F(SurfaceStates, TextureSliceAddressing) {
  ImageOffsetRecord layers[2] = {{0, 0, 0}, {0x3000, 36, 6}};
  TextureImageLayout images[2 * 3] = {};
  // Entries are ordered by face and then by level: face 1, level 2 of three levels is 1 * 3 + 2 =
  // 5.
  images[1 * 3 + 2] = TextureImageLayout{layers, 2};
  TextureSurfaceFields texture{};
  texture.images = images;
  texture.faceCount = 2;
  texture.levelCount = 3;
  texture.format = &kColourFormat;
  auto resource = colour2D(32, 32, 2, 2);
  // Encoded first, because the slice call changes only the address, offsets and size of a state
  // that is already there. The 32 expected below is the width this call leaves.
  encodeSurfaceState(manager, true, 1, describe(*resource), nullptr, nullptr, state);
  int32_t coordinates[3][2] = {{10, 20}, {0, 0}, {5, 5}};
  setSurfaceStateToTextureSlice(texture, 1, 1, 2, state, coordinates);
  const DecodedSurfaceState s = decodeSurfaceState(state.dwords);
  // The record's 36 bytes are 9 pixels: offset field 2, remainder 1. For y, 6 gives field 1 and
  // remainder 2. So the state becomes 33 by 34 and each coordinate moves by 1 and 2.
  const uint32_t x = 36 / 4; // four bytes per pixel
  EXPECT_EQ(s.surfaceBase, 0x3000u);
  EXPECT_EQ(s.xOffset, x / 4);
  EXPECT_EQ(s.yOffset, 6u / 4);
  EXPECT_EQ(s.width, 32u + x % 4);
  EXPECT_EQ(s.height, 32u + 6 % 4);
  EXPECT_EQ(coordinates[0][0], 10 + int32_t(x % 4));
  EXPECT_EQ(coordinates[0][1], 20 + 2);
  EXPECT_EQ(coordinates[2][1], 5 + 2);
  // An image the texture does not have is addressed at 0.
  setSurfaceStateToTextureSlice(texture, 5, 0, 0, state, nullptr);
  // The null coordinates of this call show that a caller without vertices to move may leave them
  // out.
  EXPECT_EQ(decodeSurfaceState(state.dwords).surfaceBase, 0u);
}

// A raw view sees rows as elements of 16, 8 or 4 bytes, the largest that divides the pitch, and as
// single bytes otherwise. Pitch 24 is no multiple of 16, so it becomes three 8-byte elements;
// pitch 6 becomes six bytes. The mask is 15, 3 or 1 for the three larger sizes and 1 for bytes.
TEST_F(SurfaceStates, RawViewsByPitch) {
  auto resource = make(description(Resource2D, fmt::R8, 64, 64, {linear}));
  struct Case {
    uint64_t pitch;
    uint32_t format, width, mask;
  } cases[] = {{24, 135, 3, 3}, {6, 323, 6, 1}, {64, 2, 4, 15}, {12, 215, 3, 1}, {8, 135, 1, 3}};
  for (const Case& c : cases) {
    setPitch(resource->layout(), c.pitch);
    uint32_t mask = 0;
    buildRawBufferSurfaceState(resource->layout(), 2, 5, state, mask);
    const DecodedSurfaceState s = decodeSurfaceState(state.dwords);
    EXPECT_EQ(s.format, c.format) << c.pitch;
    EXPECT_EQ(s.width, c.width) << c.pitch;
    EXPECT_EQ(mask, c.mask) << c.pitch;
    EXPECT_EQ(s.pitch, c.pitch);
    EXPECT_EQ(s.type, 1u);
    EXPECT_EQ(s.height, 5u);
    // The view begins at row 2, so its base is two pitches into the surface, whatever the element
    // size.
    EXPECT_EQ(s.surfaceBase, 2 * c.pitch);
    EXPECT_EQ(s.cacheControl, kRenderUsage);
  }
  // Row count 0, or more than is left: every row from the first one.
  setPitch(resource->layout(), 64);
  uint32_t mask = 0;
  // Rows are counted over the whole main surface, not taken from the texel height, so padding that
  // the layout adds is included.
  const uint64_t rows = getMainSurfaceSize(resource->layout()) / 64;
  buildRawBufferSurfaceState(resource->layout(), 3, 0, state, mask);
  EXPECT_EQ(decodeSurfaceState(state.dwords).height, rows - 3);
  // A count of all rows, starting at row 3, would run three rows past the end and is cut to what
  // is left.
  buildRawBufferSurfaceState(resource->layout(), 3, rows, state, mask);
  EXPECT_EQ(decodeSurfaceState(state.dwords).height, rows - 3);
}

TEST_F(SurfaceStates, RawViewOfARowPastFourGigabytesAddressesThatRow) {
  HvqResourceDesc d = description(Resource2D, fmt::R128, 16384, 16384, {linear});
  // One layer of 16384 rows is too short for this: with a pitch of 262144 bytes the row picked
  // below is number 20481.
  d.arraySize = 2;
  auto big = make(d);
  ASSERT_TRUE(big->valid());
  const uint64_t pitch = getPitch(big->layout());
  // The division rounds down, so adding 1 puts the row past 5 GiB. With a pitch of 262144 that is
  // 20480 + 1; if row times pitch were worked out in 32 bits, the address would wrap to a little
  // over 1 GiB.
  const uint64_t row = (uint64_t(5) << 30) / pitch + 1;
  ASSERT_LT(row * pitch, getMainSurfaceSize(big->layout()));
  uint32_t mask = 0;
  buildRawBufferSurfaceState(big->layout(), row, 16, state, mask);
  const DecodedSurfaceState s = decodeSurfaceState(state.dwords);
  EXPECT_EQ(s.surfaceBase, row * pitch);
  EXPECT_GT(s.surfaceBase, uint64_t(1) << 32);
  EXPECT_EQ(s.height, 16u);
}

TEST_F(SurfaceStates, RawViewsWithoutRowsAreNullSurfaces) {
  auto resource = make(description(Resource2D, fmt::R8, 64, 64, {linear}));
  // Starts nonzero, so that the 0 expected below must have been written by the call.
  uint32_t mask = 7;
  // Without an aux surface the aux pitch is 0.
  buildRawAuxSurfaceState(resource->layout(), state, mask);
  EXPECT_EQ(decodeSurfaceState(state.dwords).type, 7u);
  EXPECT_EQ(mask, 0u);
  const uint64_t rows = getMainSurfaceSize(resource->layout()) / getPitch(resource->layout());
  // The row count is also the index of the first row that does not exist, so this is the smallest
  // start that must be refused.
  buildRawBufferSurfaceState(resource->layout(), rows, 1, state, mask);
  EXPECT_EQ(decodeSurfaceState(state.dwords).type, 7u) << "a first row past the end";
}

// Each row gives an aux kind, a path and a mode with the aux mode they must lead to. For kinds 1
// and 2, path 3 gives mode 5 and paths 2 and 4 give mode 1. Kind 3 gives mode 3 and the sampler
// bit when sampling and nothing as a target; kind 4 gives nothing.
TEST_F(SurfaceStates, AuxModesByPathAndKind) {
  auto resource = colour2D(64, 64);
  auto aux = colour2D(64, 64);
  FastClearValue clear{{0x11, 0x22, 0x33, 0x44}, 0.25, 1};
  struct Case {
    int32_t auxKind, path;
    uint32_t mode;
    uint32_t auxMode, samplerBit;
  } cases[] = {
      {1, 0, 1, 0, 0}, {1, 2, 1, 1, 0}, {2, 4, 2, 1, 0}, {1, 3, 1, 5, 0}, {2, 3, 2, 5, 0}, {1, 1, 1, 0, 0},
      {2, 7, 1, 0, 0}, {3, 5, 0, 3, 1}, {3, 5, 1, 3, 1}, {3, 5, 2, 0, 0}, {3, 6, 3, 0, 0}, {4, 3, 1, 0, 0},
  };
  for (const Case& c : cases) {
    AuxSurfaceDesc desc = describe(*resource);
    desc.hasAux = 1;
    desc.auxAllocation = &aux->resource;
    desc.auxKind = c.auxKind;
    desc.surfResPath = c.path;
    desc.clearValue = &clear;
    const DecodedSurfaceState s = encode(c.mode, desc);
    SCOPED_TRACE("kind " + std::to_string(c.auxKind) + " path " + std::to_string(c.path) + " mode " +
                 std::to_string(c.mode));
    EXPECT_EQ(s.auxMode, c.auxMode);
    EXPECT_EQ(s.samplerBit, c.samplerBit);
    // With aux mode 0 the address and pitch fields mean nothing, so they are not checked.
    if (c.auxMode != 0) {
      // The aux base is kept in units of 4 KiB; the low twelve bits are dropped.
      EXPECT_EQ(s.auxBase, getAuxOffset(aux->layout(), 0) & ~uint64_t(0xFFF));
      // The pitch counts tiles and is stored less one in nine bits, so a pitch of one tile is
      // stored as 0.
      EXPECT_EQ(s.auxPitch, (getAuxAwarePitchInTiles(aux->layout()) - 1) & 511);
      EXPECT_EQ(s.auxArrayPitch, getAuxAwareArrayPitch(aux->layout()) / 4);
    }
    // For this kind the first clear word holds the depth value, as the bits of a float, in place
    // of the red of the clear colour.
    if (c.auxKind == 3 && c.mode <= 1) {
      EXPECT_EQ(floatOf(s.clear[0]), 0.25f);
    }
    // Holds even in the rows that end with aux mode 0, such as kind 1 on path 0: the clear colour
    // is written whether or not the path uses the aux surface.
    if (c.auxKind <= 2) {
      EXPECT_EQ(s.clear[1], 0x22u) << "the clear colour";
    }
  }
  // No aux, or a view that ignores it: aux mode 0 and no clear values.
  AuxSurfaceDesc desc = describe(*resource);
  desc.auxAllocation = &aux->resource;
  desc.auxKind = 1;
  desc.surfResPath = 3;
  desc.clearValue = &clear;
  // An aux allocation, kind and path are all set, yet without hasAux they have no effect.
  EXPECT_EQ(encode(1, desc).auxMode, 0u);
  desc.hasAux = 1;
  SurfaceViewParams view;
  view.ignoreAux = 1;
  const DecodedSurfaceState s = encode(1, desc, nullptr, &view);
  EXPECT_EQ(s.auxMode, 0u);
  // Unlike a path that merely turns the aux mode off, ignoring the aux surface leaves out the
  // clear colour too; otherwise this word would be 0x22.
  EXPECT_EQ(s.clear[1], 0u);
}

TEST_F(SurfaceStates, AuxBaseKeepsItsHighBits) {
  auto resource = colour2D(64, 64);
  auto aux = make(description(Resource2D, fmt::R8, 64, 64, {linear}));
  AuxSurfaceDesc desc = describe(*resource);
  desc.hasAux = 1;
  desc.auxAllocation = &aux->resource;
  desc.auxKind = 1;
  desc.surfResPath = 3;
  // An aux surface placed past 4 GiB in its buffer.
  aux->layout().main.flags.set(separateAux);
  // With the flag above set, the main surface's size is where the aux surface starts. 0x5000 is a
  // multiple of 4 KiB, so the mask takes nothing away and the base must match exactly, including
  // the bits above 32.
  aux->layout().main.size = (uint64_t(6) << 30) + 0x5000;
  const DecodedSurfaceState s = encode(1, desc);
  EXPECT_EQ(s.auxMode, 5u);
  EXPECT_EQ(s.auxBase, (uint64_t(6) << 30) + 0x5000);
}

TEST_F(SurfaceStates, ForcedClearAlphaOnlyInTheFirstRenderMode) {
  auto resource = colour2D(64, 64);
  FastClearValue clear{{1, 2, 3, 4}, 0, 0};
  AuxSurfaceDesc desc = describe(*resource);
  desc.hasAux = 1;
  // The resource serves as its own aux surface; only the clear words matter in this test.
  desc.auxAllocation = &resource->resource;
  desc.auxKind = 2;
  desc.surfResPath = 3;
  desc.clearValue = &clear;
  loadSettings();
  // The settings are shared beyond this test, so a copy is kept and put back. The checks in
  // between use EXPECT, which lets the test reach that point even when one fails.
  const SettingsValues saved = settings();
  settings().OGL_auxForceFastClearColorFloatAlphaTo1ForRender = 1;
  // 0x3F800000 is 1.0 as a float. The other modes must keep the raw alpha of the clear value, 4.
  EXPECT_EQ(encode(2, desc).clear[3], 0x3F800000u);
  EXPECT_EQ(encode(3, desc).clear[3], 4u);
  EXPECT_EQ(encode(1, desc).clear[3], 4u);
  settings() = saved;
  EXPECT_EQ(encode(2, desc).clear[3], 4u);
}

// Starts from one state that qualifies and breaks a single condition at a time. The assertion on
// the good state matters: if that were refused as well, every later check would pass for the wrong
// reason.
TEST_F(SurfaceStates, IsPresentCompressible) {
  auto resource = colour2D(64, 64);
  AuxSurfaceDesc desc = describe(*resource);
  desc.hasAux = 1;
  desc.auxAllocation = &resource->resource;
  desc.auxKind = 1;
  desc.surfResPath = 3;
  encodeSurfaceState(manager, true, 2, desc, nullptr, nullptr, state);
  const SurfaceState good = state;
  ASSERT_TRUE(isPresentCompressible(kColourFormat, good));
  // Each breaker names a dword, the bits of one field as a mask, and the new value already shifted
  // into place. For 16 samples, code 4 at bit 3 gives 0x20 under the mask 0x38.
  struct Breaker {
    const char* what;
    uint32_t dword, value, mask;
  } breakers[] = {
      {"aux mode 1", 6, 1, 0x7},          {"3D", 0, 2u << 29, 0x7u << 29},    {"minimum LOD 2", 5, 2 << 4, 0xF0},
      {"mip count 2", 5, 2, 0xF},         {"16 samples", 4, 4 << 3, 0x38},    {"linear", 0, 0, 0x3000},
      {"stencil tiles", 0, 1 << 12, 0x3000}, {"rotated", 4, 1u << 29, 0x3u << 29}, {"X offset", 5, 1u << 25, 0x7Fu << 25},
  };
  for (const Breaker& b : breakers) {
    // Copied afresh, so that breakers do not pile up and each refusal belongs to its own field.
    SurfaceState broken = good;
    broken.dwords[b.dword] = (broken.dwords[b.dword] & ~b.mask) | b.value;
    EXPECT_FALSE(isPresentCompressible(kColourFormat, broken)) << b.what;
  }
  // The state itself is still the good one; here the pixel format alone must cause the refusal.
  PixelFormatFields wide = kColourFormat;
  wide.bitsPerPixel = 64;
  EXPECT_FALSE(isPresentCompressible(wide, good)) << "64 bits per pixel";
  EXPECT_FALSE(isPresentCompressible(kBlockFormat, good)) << "compressed";
}

// The answer is a grade: 3 for equal layouts, 2 when only pitch, array pitch or base alignment
// differ, 1 when the number of levels differs, and 0 for another size.
TEST_F(SurfaceStates, CompareResourceLayouts) {
  auto a = colour2D(64, 64, 3);
  auto same = colour2D(64, 64, 3);
  auto levels = colour2D(64, 64, 3);
  auto wider = colour2D(128, 64, 3);
  EXPECT_EQ(compareAllocationLayouts(a->resource, same->resource), 3u);
  // Changes the level count in the finished layout and leaves sizes and pitches alone, so the 1
  // comes from the levels and nothing else.
  setMaxLod(levels->layout(), 2);
  EXPECT_EQ(compareAllocationLayouts(a->resource, levels->resource), 1u);
  EXPECT_EQ(compareAllocationLayouts(a->resource, wider->resource), 0u);
  auto pitched = colour2D(64, 64, 3);
  setPitch(pitched->layout(), getPitch(a->layout()) * 2);
  pitched->layout().main.flags.set(linear);
  EXPECT_EQ(compareAllocationLayouts(a->resource, pitched->resource), 2u) << "pitch";
  auto spaced = colour2D(64, 64, 3);
  spaced->layout().main.arrayPitchRows += 4;
  EXPECT_EQ(compareAllocationLayouts(a->resource, spaced->resource), 2u) << "array pitch";
  auto aligned = colour2D(64, 64, 3);
  aligned->layout().main.baseAlignment *= 2;
  EXPECT_EQ(compareAllocationLayouts(a->resource, aligned->resource), 2u) << "base alignment";
}

TEST_F(SurfaceStates, SecondPlaneViewAndBlockCopies) {
  auto resource = colour2D(64, 32);
  // The derived view starts from an encoded state, so the source has to be filled in before
  // deriveSurfaceStateView is called.
  encodeSurfaceState(manager, true, 1, describe(*resource), nullptr, nullptr, state);
  SurfaceState view;
  deriveSurfaceStateView(resource->layout(), state, view);
  EXPECT_EQ(decodeSurfaceState(view.dwords).type, 7u) << "a resource without a second plane";

  // A two-plane resource: the second plane at the offset the layout gives.
  auto planar = make(description(Resource2D, kTwoPlaneFormat, 64, 48, {tiledTall}));
  encodeSurfaceState(manager, true, 2, describe(*planar), nullptr, nullptr, state);
  deriveSurfaceStateView(planar->layout(), state, view);
  // Asks the memory library for the second plane on its own, so the address in the view is
  // compared with the library's answer and not with a fixed number.
  HvqOffsetRequest request{};
  request.requestFlags = HvqWantRenderOffset | HvqWantLockOffset;
  request.cubeFace = 7;
  request.plane = 2;
  ASSERT_EQ(getSubresourceOffset(planar->layout(), request), 0);
  DecodedSurfaceState s = decodeSurfaceState(view.dwords);
  EXPECT_EQ(s.format, 262u);
  EXPECT_EQ(s.type, 1u);
  EXPECT_EQ(s.surfaceBase, request.renderOffset);
  EXPECT_GT(s.surfaceBase, 0u);
  EXPECT_EQ(s.xOffset, request.renderX / 4);
  EXPECT_EQ(s.yOffset, request.renderY / 4);
  // The chroma plane has half the luma size in both directions, 32 by 24 here. The pitch stays
  // whole, since two interleaved samples in half as many texels fill the same row.
  EXPECT_EQ(s.width, uint32_t(getBaseWidth(planar->layout())) / 2);
  EXPECT_EQ(s.height, getBaseHeight(planar->layout()) / 2);
  EXPECT_EQ(s.pitch, getPitch(planar->layout()));

  auto blocks = make(description(Resource2D, fmt::Bc64, 64, 40, {tiledTall}));
  SurfRes plane;
  plane.binding.primary = &blocks->resource;
  TextureSurfaceFields texture{};
  texture.planes[0] = &plane;
  // These are passed by reference and come back in blocks, rounded up: 30 by 9 texels become 8 by
  // 3 blocks.
  uint32_t width = 30, height = 9;
  SurfaceState destination{}, source{};
  ASSERT_TRUE(setBlockCopySurfaceStates(texture, kBlockFormat, width, height, destination, source));
  EXPECT_EQ(width, 8u);
  EXPECT_EQ(height, 3u);
  for (const SurfaceState* s : {&destination, &source}) {
    const DecodedSurfaceState d = decodeSurfaceState(s->dwords);
    // The states cover the whole surface, 64 / 4 by 40 / 4 blocks, and not just the 8 by 3 blocks
    // to be copied.
    EXPECT_EQ(d.width, 16u);
    EXPECT_EQ(d.height, 10u);
    EXPECT_EQ(d.format, 135u) << "64-bit blocks copy as 64-bit elements";
  }
  // A texture without a first plane has nothing to describe, and the call says so by returning
  // false.
  texture.planes[0] = nullptr;
  EXPECT_FALSE(setBlockCopySurfaceStates(texture, kBlockFormat, width, height, destination, source));
}

TEST_F(SurfaceStates, BlockTexelViewsAddressOneImageInBlocks) {
  // One image of a compressed resource seen one block a texel: the tile
  // it starts in as the base, the bytes into the tile row as blocks (in
  // fours), its extent in blocks, one level and layer, the resource's
  // pitch and tiling.
  auto blocks8 = make(description(Resource2D, fmt::Bc64, 64, 40, {tiledTall}));
  auto blocks16 = make(description(Resource2D, fmt::Bc128, 64, 40, {linear}));
  auto texels = make(description(Resource2D, fmt::R32, 64, 40, {linear}));
  // A place gives the base, the bytes across and the rows of blocks down into the tile, then the
  // size in blocks. For 32 bytes across with 8-byte blocks, 32 / 8 = 4 blocks, which the offset
  // field holds as 1. 16 bytes are 2 blocks, no multiple of 4, so no view can be made.
  const struct {
    const char* what;
    const HvqResourceInfo* info;
    BlockImagePlace place;
    bool viewed;
    uint32_t xOffset, yOffset;
  } cases[] = {
      {"8-byte blocks at a tile's start", &blocks8->layout(), {8192, 0, 0, 16, 10}, true, 0, 0},
      {"8-byte blocks 4 across and 8 down into the tile", &blocks8->layout(), {4096, 32, 8, 2, 1}, true, 1, 2},
      {"16-byte blocks 8 across", &blocks16->layout(), {256, 128, 4, 4, 3}, true, 2, 1},
      {"2 blocks across: no offset field holds it", &blocks8->layout(), {0, 16, 0, 2, 2}, false, 0, 0},
      {"2 rows down", &blocks16->layout(), {0, 0, 2, 2, 2}, false, 0, 0},
      {"half a block across", &blocks16->layout(), {0, 8, 0, 2, 2}, false, 0, 0},
      {"no blocks", &blocks8->layout(), {0, 0, 0, 0, 4}, false, 0, 0},
      {"4-byte texels are no blocks", &texels->layout(), {0, 0, 0, 4, 4}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SurfaceState state{};
    // Asserted, because the fields of a state that was refused are not worth decoding. The format
    // 163 is the caller's choice and must come back unchanged.
    ASSERT_EQ(buildBlockTexelImageState(*c.info, c.place, 163, state), c.viewed);
    if (!c.viewed)
      continue;
    const DecodedSurfaceState d = decodeSurfaceState(state.dwords);
    EXPECT_EQ(d.surfaceBase, c.place.renderOffset);
    EXPECT_EQ(d.xOffset, c.xOffset);
    EXPECT_EQ(d.yOffset, c.yOffset);
    EXPECT_EQ(d.width, c.place.blocksWide);
    EXPECT_EQ(d.height, c.place.blocksHigh);
    EXPECT_EQ(d.format, 163u);
    EXPECT_EQ(d.type, 1u);
    EXPECT_EQ(d.pitch, getPitch(*c.info));
    EXPECT_EQ(d.tileMode, getResourceTileMode(*c.info) & 3);
    EXPECT_EQ(d.mipCount, 0u);
    EXPECT_EQ(d.minLod, 0u);
    EXPECT_EQ(d.minArrayElement, 0u);
    EXPECT_EQ(d.depth, 1u);
    EXPECT_EQ(d.surfaceArray, 0u);
    EXPECT_EQ(d.auxMode, 0u);
  }
}

// These writers each change one part of a state that is already encoded. The test applies them one
// after another to the same state, so the order matters: every step builds on what the one before
// it left.
TEST_F(SurfaceStates, CachedBuilderFieldWriters) {
  auto resource = colour2D(48, 24);
  AuxSurfaceDesc desc = describe(*resource);
  encodeSurfaceState(manager, true, 2, desc, nullptr, nullptr, state);
  // Takes the size before rotation and does the swap itself: 48 by 24 goes in and 24 by 48 is
  // stored.
  setSurfaceStateRotation(state, 1, false, 48, 24);
  DecodedSurfaceState s = decodeSurfaceState(state.dwords);
  EXPECT_EQ(s.rotation, 1u);
  EXPECT_EQ(s.width, 24u);
  EXPECT_EQ(s.height, 48u);
  // Undoes the swapped width of the step before by writing the resource's level 0 size again.
  setSurfaceStateBaseSize(desc, state);
  s = decodeSurfaceState(state.dwords);
  EXPECT_EQ(s.width, getMipWidth(resource->layout(), 0));
  state.clearAuxMode();
  EXPECT_EQ(decodeSurfaceState(state.dwords).auxMode, 0u);

  // A cached null surface regains its tile mode under the workaround.
  setWorkaround(169, 2);
  // Makes a null surface by hand. The resource is an ordinary colour surface, so the call below
  // must give it back type 1, and with it the tile mode that was lost.
  state.set(SurfaceField::SurfaceType, 7);
  state.set(SurfaceField::TileMode, 0);
  setSurfaceStateType(manager, 2, desc, state);
  s = decodeSurfaceState(state.dwords);
  EXPECT_EQ(s.type, 1u);
  EXPECT_EQ(s.tileMode, getResourceTileMode(resource->layout()) & 3);

  SurfaceSubresource sub{};
  sub.level = 1;
  sub.firstLayer = 2;
  // One layer only, yet the state must still be marked as an array, because a first layer other
  // than 0 has to be addressed.
  sub.layerCountMinusOne = 0;
  applySubresourceToTargetState(&sub, nullptr, state);
  s = decodeSurfaceState(state.dwords);
  EXPECT_EQ(s.mipCount, 1u);
  EXPECT_EQ(s.minArrayElement, 2u);
  EXPECT_EQ(s.surfaceArray, 1u);
}

// Resources of every kind the memory library lays out: the geometry fields
// agree with what the accessors answer for them.
TEST_F(SurfaceStates, LaidOutResourcesEncodeTheirAccessorValues) {
  struct Kind {
    const char* name;
    HvqResourceType type;
    HvqFormat format;
    uint64_t width;
    uint32_t height, depth, layers, samples, maxLod;
    std::initializer_list<HvqFlagBit> flags;
  };
  const Kind kinds[] = {
      {"1D", Resource1D, fmt::R32, 300, 1, 1, 1, 1, 4, {linear}},
      {"1D array", Resource1D, fmt::R32, 128, 1, 1, 5, 1, 0, {linear}},
      {"2D", Resource2D, fmt::R32, 300, 200, 1, 1, 1, 5, {tiledTall}},
      {"2D wide tiles", Resource2D, fmt::R64, 256, 100, 1, 1, 1, 0, {tiledWide}},
      {"2D array", Resource2D, fmt::R16, 64, 64, 1, 7, 1, 3, {tiledTall}},
      {"3D", Resource3D, fmt::R32, 64, 32, 16, 1, 1, 2, {tiledTall}},
      {"cube", ResourceCube, fmt::R32, 32, 32, 1, 1, 1, 5, {tiledTall}},
      {"cube array", ResourceCube, fmt::R32, 32, 32, 1, 3, 1, 0, {tiledTall}},
      {"multisampled", Resource2D, fmt::R32, 128, 64, 1, 1, 4, 0, {tiledTall}},
      {"depth", Resource2D, fmt::R32, 100, 50, 1, 1, 1, 0, {depthSurface, tiledTall}},
      {"depth with hierarchical depth", Resource2D, fmt::R32, 128, 64, 1, 1, 1, 0,
       {depthSurface, hierDepth, tiledTall}},
      {"separate stencil", Resource2D, fmt::R8, 100, 50, 1, 1, 1, 0, {separateStencil}},
      {"linear 2D", Resource2D, fmt::R8, 77, 33, 1, 1, 1, 0, {linear}},
      {"two planes", Resource2D, kTwoPlaneFormat, 64, 48, 1, 1, 1, 0, {tiledTall}},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    HvqResourceDesc d = description(k.type, k.format, k.width, k.height, k.flags);
    d.depth = k.depth;
    d.arraySize = k.layers;
    d.samples = k.samples;
    d.maxLod = k.maxLod;
    auto resource = make(d);
    // Kinds that the memory library refuses to lay out are left out, so this test speaks only for
    // those it accepts.
    if (!resource->valid())
      continue;
    HvqResourceInfo& info = resource->layout();
    const AuxSurfaceDesc desc = describe(*resource);
    for (uint32_t mode : {1u, 2u}) {
      SurfaceViewParams view;
      // Without these two permissions the depth and stencil rows would become null surfaces in
      // mode 2, and the type and geometry checks would have nothing to compare.
      view.allowDepthStencilTarget = 1;
      view.allowSeparateStencilTarget = 1;
      const DecodedSurfaceState s = encode(mode, desc, nullptr, &view);
      const bool oneD = k.type == Resource1D;
      EXPECT_EQ(s.width, uint32_t(getBaseWidth(info)));
      EXPECT_EQ(s.height, getBaseHeight(info));
      // A 1D state keeps the template's alignment codes, as the alignment test shows, so these
      // checks would compare the template with the resource.
      if (!oneD) {
        EXPECT_EQ(s.pitch, getPitch(info));
        const uint32_t h = getHorizontalAlignment(info), v = getVerticalAlignment(info);
        // The same mapping as in the alignment test, applied to what the library really chose: an
        // alignment without a code of its own gives 1 horizontally and 0 vertically.
        EXPECT_EQ(s.horizontalAlignment, h == 4 ? 1u : h == 8 ? 2u : h % 16 == 0 ? 3u : 1u);
        EXPECT_EQ(s.verticalAlignment, v == 2 ? 0u : v == 4 ? 1u : v == 8 ? 2u : v % 16 == 0 ? 3u : 0u);
      }
      // Stored in units of four rows in a field of 15 bits, so the expected value is cut in the
      // same way.
      EXPECT_EQ(s.arrayPitch, (getArrayPitch(info) / 4) & 0x7FFF);
      EXPECT_EQ(s.tileMode, getResourceTileMode(info) & 3);
      EXPECT_EQ(s.auxMode, 0u);
      const uint32_t samples = getNumSamples(info);
      EXPECT_EQ(s.multisampled, samples > 1 ? 1u : 0u);
      // These fields mean something else for a target: a cube becomes a 2D array, and the mip
      // count is the level to draw to.
      if (mode == 1) {
        const uint32_t expectedType = k.type == Resource1D   ? 0
                                      : k.type == Resource3D ? 2
                                      : k.type == ResourceCube ? 3
                                                               : 1;
        EXPECT_EQ(s.type, expectedType);
        EXPECT_EQ(s.mipCount, getMaxLod(info));
        // A volume gives its slices; everything else gives its array size, which for a cube array
        // is the number of cubes: 3 here, not 18 faces.
        const uint32_t depth = k.type == Resource3D ? getDepth(info) : getArraySize(info);
        EXPECT_EQ(s.depth, depth);
      }
    }
  }
}

} // namespace
} // namespace qa::test
