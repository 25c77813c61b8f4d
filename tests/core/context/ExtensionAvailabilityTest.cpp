// Which extensions the hardware description switches off: every rule over
// the render-core family, the product family and the four feature bits, with
// the extensions named by their strings rather than by the driver's indices.
#include "core/context/Extensions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

/// One rule: the extensions it names and when it clears them.
struct Rule {
  // An extension may stand in several rules: GL_ARB_bindless_texture is in two. It goes when at
  // least one of its rules applies, so a rule that doesn't apply never protects a name.
  std::vector<const char*> names;
  // A plain function pointer, so the lambdas in the table can't capture; the answer depends on the
  // hardware description alone.
  bool (*applies)(const ExtensionHardwareInfo& hw);
};

const std::vector<Rule>& rules() {
  // Built once, on the first call, and shared by reference afterwards. The names are string
  // literals, so the stored pointers stay valid for the whole run.
  static const std::vector<Rule> table = {
      {{"GL_EXT_cull_vertex", "GL_EXT_paletted_texture", "GL_ARB_texture_buffer_object", "GL_ZAREL_title_sync",
        "GL_EXT_shader_image_load_store", "GL_ARB_robustness_isolation", "GL_NV_register_combiners"},
       [](const ExtensionHardwareInfo&) { return true; }},
      {{"GL_ZAREL_client_allocation", "GL_EXT_shader_framebuffer_fetch", "GL_ARB_bindless_texture",
        "GL_AMD_depth_clamp_separate", "GL_ARB_shader_stencil_export", "GL_ZAREL_conservative_rasterization",
        "GL_KHR_blend_equation_advanced_coherent", "GL_ZAREL_multi_rate_fragment_shader",
        "GL_OES_vertex_type_10_10_10_2"},
       [](const ExtensionHardwareInfo& hw) { return hw.renderCoreFamily <= 11; }},
      {{"GL_ARB_bindless_texture"},
       [](const ExtensionHardwareInfo& hw) {
         // Core family 12 is the only one where the product decides: product 20 loses the
         // extension, while 19, 21 and 22 keep it. Families up to 11 are covered by the rule
         // above, and 13 matches neither.
         return hw.renderCoreFamily == 12 && hw.productFamily != 19 && hw.productFamily != 21 &&
                hw.productFamily != 22;
       }},
      {{"GL_ZAREL_coarse_fragment_shader", "GL_ARB_shader_draw_parameters"},
       [](const ExtensionHardwareInfo& hw) { return hw.renderCoreFamily <= 12; }},
      {{"GL_KHR_texture_compression_astc_ldr", "GL_ANDROID_extension_pack_es31a"},
       [](const ExtensionHardwareInfo& hw) { return !hw.astcLdr; }},
      {{"GL_KHR_texture_compression_astc_hdr"},
       [](const ExtensionHardwareInfo& hw) { return !hw.astcHdr || hw.productFamily == 18; }},
      {{"GL_OES_texture_compression_astc"}, [](const ExtensionHardwareInfo& hw) { return !hw.astcFull; }},
      {{"GL_ARB_sparse_texture"},
       [](const ExtensionHardwareInfo& hw) { return hw.renderCoreFamily <= 11 || !hw.sparseTexture; }},
  };
  return table;
}

/// The index of an extension by its name; kExtensionCount when unknown.
uint32_t indexOf(const char* name) {
  for (uint32_t index = 0; index < kExtensionCount; ++index)
    if (std::strcmp(extensionName(index), name) == 0)
      return index;
  // One past the last valid index, so a caller must check the result before using it as a
  // subscript.
  return kExtensionCount;
}

/// Whether any rule clears the extension on this hardware, and whether any
/// rule names it at all.
bool clearedBy(const ExtensionHardwareInfo& hw, const char* name, bool& named) {
  // The out parameter named is only ever set to true here, so the caller has to pass it in as
  // false.
  bool cleared = false;
  for (const Rule& rule : rules())
    for (const char* each : rule.names)
      if (std::strcmp(each, name) == 0) {
        // Set before the condition is asked, so it also reports a rule that exists but doesn't
        // apply to this hardware.
        named = true;
        cleared = cleared || rule.applies(hw);
      }
  return cleared;
}

std::string describe(const ExtensionHardwareInfo& hw) {
  // std::to_string has no character overload, so the feature bits print as the digits 0 and 1.
  return "product " + std::to_string(hw.productFamily) + " core " + std::to_string(hw.renderCoreFamily) +
         " ldr " + std::to_string(hw.astcLdr) + " hdr " + std::to_string(hw.astcHdr) + " 3d " +
         std::to_string(hw.astcFull) + " sparse " + std::to_string(hw.sparseTexture);
}

TEST(ExtensionAvailability, RuleNamesSitAtTheirIndices) {
  // Each name used in rules() has a row here. The other tests turn indices into names through
  // extensionName, so this table is what ties those names to fixed positions.
  const struct {
    const char* name;
    uint32_t index;
  } expected[] = {
      {"GL_EXT_cull_vertex", 8},
      {"GL_EXT_paletted_texture", 68},
      {"GL_ZAREL_client_allocation", 119},
      {"GL_ARB_texture_buffer_object", 128},
      {"GL_ZAREL_title_sync", 177},
      {"GL_EXT_shader_framebuffer_fetch", 181},
      {"GL_EXT_shader_image_load_store", 194},
      {"GL_ARB_bindless_texture", 208},
      {"GL_AMD_depth_clamp_separate", 259},
      {"GL_ARB_shader_stencil_export", 270},
      {"GL_ZAREL_conservative_rasterization", 274},
      {"GL_ARB_robustness_isolation", 286},
      {"GL_NV_register_combiners", 291},
      {"GL_KHR_texture_compression_astc_ldr", 292},
      {"GL_KHR_texture_compression_astc_hdr", 293},
      {"GL_OES_texture_compression_astc", 294},
      {"GL_KHR_blend_equation_advanced_coherent", 302},
      {"GL_ARB_sparse_texture", 313},
      {"GL_ARB_shader_draw_parameters", 317},
      {"GL_ZAREL_multi_rate_fragment_shader", 319},
      {"GL_ZAREL_coarse_fragment_shader", 320},
      {"GL_ANDROID_extension_pack_es31a", 324},
      {"GL_OES_vertex_type_10_10_10_2", 330},
  };
  for (const auto& e : expected)
    EXPECT_STREQ(extensionName(e.index), e.name);
}

// Every combination of families and feature bits, from a table with every
// entry set: exactly the entries some rule names for that hardware go.
TEST(ExtensionAvailability, EveryRuleOverTheHardwareMatrix) {
  // 9 and 11 both satisfy "at most 11", with 11 on the boundary; 12 meets only the "at most 12"
  // and bindless rules, and 13 lies above every family limit.
  const uint32_t coreFamilies[] = {9, 11, 12, 13};
  // Holds the products the rules single out (18, 19, 21 and 22) and unlisted neighbours on both
  // sides.
  const uint32_t productFamilies[] = {17, 18, 19, 20, 21, 22, 23};
  for (uint32_t core : coreFamilies)
    for (uint32_t product : productFamilies)
      for (uint32_t bits = 0; bits < 16; ++bits) {
        // The four low bits of the counter fill the last four members in order: bits = 5 gives 1,
        // 0, 1, 0. With 4 core families and 7 products that makes 448 descriptions.
        const ExtensionHardwareInfo hw = {product,           core, uint8_t(bits & 1), uint8_t((bits >> 1) & 1),
                                          uint8_t((bits >> 2) & 1), uint8_t((bits >> 3) & 1)};
        uint8_t set[kExtensionCount];
        // Entries are single bytes, so memset stores exactly 1 in each. The table is refilled for
        // every description, otherwise earlier clears would carry over.
        std::memset(set, 1, sizeof(set));
        disableUnsupportedExtensions(hw, set);
        for (uint32_t index = 0; index < kExtensionCount; ++index) {
          bool named = false;
          const bool cleared = clearedBy(hw, extensionName(index), named);
          EXPECT_EQ(set[index], cleared ? 0 : 1) << extensionName(index) << " on " << describe(hw);
        }
      }
}

TEST(ExtensionAvailability, TheEdgeCasesOfTheFamilies) {
  // Looked up by name, so these cases don't depend on the driver's index constants.
  const uint32_t bindless = indexOf("GL_ARB_bindless_texture");
  const uint32_t hdr = indexOf("GL_KHR_texture_compression_astc_hdr");
  // An unknown name yields kExtensionCount, which would read past the end of set below; ASSERT
  // stops the test first.
  ASSERT_LT(bindless, kExtensionCount);
  ASSERT_LT(hdr, kExtensionCount);
  // The expected values are written out instead of being computed by rules(), so a mistake in that
  // table can't hide here. Product 18 loses HDR although all its feature bits are set.
  const struct {
    ExtensionHardwareInfo hw;
    uint32_t index;
    uint8_t kept;
  } cases[] = {
      {{21, 12, 1, 1, 1, 1}, bindless, 1},
      {{20, 12, 1, 1, 1, 1}, bindless, 0},
      {{18, 13, 1, 1, 1, 1}, hdr, 0},
      {{19, 13, 1, 1, 1, 1}, hdr, 1},
  };
  for (const auto& c : cases) {
    uint8_t set[kExtensionCount];
    std::memset(set, 1, sizeof(set));
    disableUnsupportedExtensions(c.hw, set);
    EXPECT_EQ(set[c.index], c.kept) << extensionName(c.index) << " on " << describe(c.hw);
  }
}

// Whatever the table held, an entry is only ever cleared: a switched-off
// entry stays off and entries no rule names keep their value.
TEST(ExtensionAvailability, EntriesAreOnlyEverCleared) {
  // The second machine meets every rule's condition except the bindless one for family 12, which
  // its family 11 replaces; the first meets only the unconditional rule.
  const ExtensionHardwareInfo machines[] = {{30, 13, 1, 1, 1, 1}, {10, 11, 0, 0, 0, 0}, {21, 12, 1, 0, 1, 0}};
  for (const ExtensionHardwareInfo& hw : machines) {
    uint8_t before[kExtensionCount];
    // Gives the repeating pattern 0, 1, 0, 0, 1, so both set and cleared entries occur: index 1
    // gives 10 % 5 = 0, which is below 2, and index 2 gives 17 % 5 = 2, which isn't.
    for (uint32_t index = 0; index < kExtensionCount; ++index)
      before[index] = uint8_t((index * 7 + 3) % 5 < 2);
    uint8_t set[kExtensionCount];
    std::memcpy(set, before, sizeof(set));
    disableUnsupportedExtensions(hw, set);
    for (uint32_t index = 0; index < kExtensionCount; ++index) {
      bool named = false;
      // Called only for its out parameter; the returned answer isn't needed here.
      clearedBy(hw, extensionName(index), named);
      // Allows 1 to become 0 and refuses 0 becoming 1.
      EXPECT_LE(set[index], before[index]) << extensionName(index);
      // Entries that a rule names but doesn't clear on this machine get only the check above.
      if (!named) {
        EXPECT_EQ(set[index], before[index]) << extensionName(index);
      }
    }
  }
}

} // namespace
} // namespace qa
