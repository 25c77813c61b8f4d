// The extension sets, their trim and the GL_EXTENSIONS list and text.
#include "core/context/ContextVersion.h"
#include "core/context/Extensions.h"
#include "core/context/Settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qa {
namespace {

// A GPU that keeps every extension the trim can keep.
constexpr ExtensionHardwareInfo kNewestGpu = {30, 13, 1, 1, 1, 1};
// An old GPU without ASTC or sparse textures.
constexpr ExtensionHardwareInfo kOldGpu = {10, 11, 0, 0, 0, 0};

// Settings and extension sets are shared by the whole process, so each test starts from the
// defaults and puts the earlier settings back. A test changes settings first, then calls
// prepareExtensionSets, then builds tables with tableFor.
class ExtensionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Must come before the assignment below, which writes through the returned reference into the
    // live settings.
    saved = settings();
    settings() = defaultSettings();
    resetExtensionSets();
  }
  void TearDown() override {
    // Releases what each table holds while the table object still exists; the unique_ptrs free the
    // objects themselves only when the fixture is destroyed.
    for (auto& table : tables)
      destroyExtensionTable(*table);
    settings() = saved;
    resetExtensionSets();
  }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value, so a failed step
  // is reported but the table is still returned.
  ExtensionTable& tableFor(int32_t major, int32_t minor, int32_t profile) {
    ContextVersion version{};
    EXPECT_EQ(resolveContextVersion(version, major, minor, profile, false, false), 0);
    // Each table has its own allocation, so references returned earlier stay valid when the vector
    // grows. Tests rely on this when they hold a desktop and an ES table together.
    tables.emplace_back(new ExtensionTable());
    ExtensionTable& table = *tables.back();
    EXPECT_TRUE(initExtensionTable(table));
    buildContextExtensionTable(version, table);
    return table;
  }

  static std::vector<std::string> names(ExtensionTable& table) {
    // Called for its effect: it leaves the text in table.extensionsString, which is read below.
    getExtensionsString(table);
    std::vector<std::string> out;
    std::istringstream in(table.extensionsString);
    // Extraction skips any run of whitespace, so doubled or trailing spaces don't show up in this
    // list; TextIsByteSortedAndMatchesTheCount checks the raw text for them.
    for (std::string name; in >> name;)
      out.push_back(name);
    return out;
  }

  static bool offers(ExtensionTable& table, const char* name) {
    // Compares whole names, because a substring search would also accept a longer name that merely
    // starts with the wanted one.
    for (const std::string& each : names(table))
      if (each == name)
        return true;
    return false;
  }

  SettingsValues saved;
  std::vector<std::unique_ptr<ExtensionTable>> tables;
};

TEST_F(ExtensionsTest, StaticSetsHaveTheirSizes) {
  int counts[3] = {};
  // prepareExtensionSets hasn't been called in this test, so these are the sizes before any trim.
  // Summing works as a count because entries are 0 or 1.
  for (uint32_t family = 0; family < 3; ++family)
    for (uint32_t i = 0; i < kExtensionCount; ++i)
      counts[family] += extensionSet(ExtensionFamily(family))[i];
  EXPECT_EQ(counts[0], 213);
  EXPECT_EQ(counts[1], 51);
  EXPECT_EQ(counts[2], 105);
  EXPECT_STREQ(extensionName(0), "GL_dummy");
  EXPECT_STREQ(extensionName(177), "GL_ZAREL_title_sync");
  EXPECT_STREQ(extensionName(335), "GL_ARB_derivative_control");
}

TEST_F(ExtensionsTest, TextIsByteSortedAndMatchesTheCount) {
  prepareExtensionSets(kNewestGpu);
  const int32_t apis[][3] = {{4, 4, ProfileCompatibility}, {4, 4, ProfileCore},
                             {1, 1, ProfileGles1}, {3, 1, ProfileGles2}, {3, 0, ProfileGles2}};
  for (const auto& api : apis) {
    SCOPED_TRACE(testing::Message() << api[0] << "." << api[1] << " profile " << api[2]);
    ExtensionTable& table = tableFor(api[0], api[1], api[2]);
    std::vector<std::string> list = names(table);
    countEnabledExtensions(table);
    ASSERT_EQ(int32_t(list.size()), table.enabledCount);
    // Also guards text.back() below, which is undefined on an empty string.
    ASSERT_FALSE(list.empty());
    // Strictly less, so a duplicate name fails as well as a wrong order.
    for (size_t i = 1; i < list.size(); ++i)
      EXPECT_LT(std::strcmp(list[i - 1].c_str(), list[i].c_str()), 0) << list[i];
    for (uint32_t i = 0; i < list.size(); ++i)
      EXPECT_EQ(list[i], getEnabledExtensionName(table, i));
    // The first index past the end gives null, not the last name again.
    EXPECT_EQ(getEnabledExtensionName(table, uint32_t(list.size())), nullptr);
    std::string text = table.extensionsString;
    EXPECT_NE(text.back(), ' ');
    EXPECT_EQ(text.find("  "), std::string::npos);
  }
  ExtensionTable& desktop = tableFor(4, 4, ProfileCompatibility);
  std::vector<std::string> list = names(desktop);
  EXPECT_EQ(list.front(), "GL_3DFX_texture_compression_FXT1");
  // A name that isn't in the list gets list.size(), one past the last position.
  auto position = [&](const char* name) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == name)
        return i;
    return list.size();
  };
  // Shows that the order is by byte: 'E' (0x45) sorts before 'a' (0x61), while an order that
  // ignores case would put arrays_of_arrays first.
  EXPECT_LT(position("GL_ARB_ES2_compatibility"), position("GL_ARB_arrays_of_arrays"));
}

TEST_F(ExtensionsTest, NeverOfferedEntriesAreAbsent) {
  prepareExtensionSets(kNewestGpu);
  // Checked on the GPU that keeps the most, so absence here isn't due to a missing feature bit.
  // GL_dummy is the name of entry 0 and must not reach the text.
  const char* never[] = {"GL_EXT_shader_image_load_store", "GL_NV_register_combiners",
                         "GL_ZAREL_title_sync",          "GL_EXT_cull_vertex",
                         "GL_EXT_paletted_texture",      "GL_ARB_texture_buffer_object",
                         "GL_ARB_robustness_isolation",  "GL_dummy",
                         "GL_KHR_robustness"};
  const int32_t apis[][3] = {{4, 4, ProfileCompatibility}, {1, 1, ProfileGles1},
                             {3, 1, ProfileGles2}};
  for (const auto& api : apis)
    for (const char* name : never)
      EXPECT_FALSE(offers(tableFor(api[0], api[1], api[2]), name)) << name;
}

TEST_F(ExtensionsTest, PerContextAdjustments) {
  prepareExtensionSets(kNewestGpu);
  EXPECT_TRUE(offers(tableFor(4, 4, ProfileCompatibility), "GL_ARB_compatibility"));
  EXPECT_FALSE(offers(tableFor(4, 4, ProfileCore), "GL_ARB_compatibility"));
  // An ES 2.0 request gets an ES 3.1 context with the ES 3.1 extensions.
  ExtensionTable& es = tableFor(2, 0, ProfileGles2);
  EXPECT_TRUE(offers(es, "GL_EXT_tessellation_shader"));
  EXPECT_TRUE(offers(es, "GL_ZAREL_tessellation"));
  EXPECT_TRUE(offers(es, "GL_ZAREL_geometry_shader"));
  EXPECT_TRUE(offers(es, "GL_ANDROID_extension_pack_es31a"));
}

TEST_F(ExtensionsTest, HardwareAndSwitchesTrim) {
  // Switches have to be set before prepareExtensionSets, which is where the trim takes them into
  // account.
  settings().OGL_support_GL_KHR_debug = 0;
  settings().OGL_support_GL_EXT_texture_integer = 0;
  prepareExtensionSets(kOldGpu);
  // The repeated call checks that preparing again for the same GPU does no harm to the result.
  prepareExtensionSets(kOldGpu);
  ExtensionTable& desktop = tableFor(4, 4, ProfileCompatibility);
  ExtensionTable& es = tableFor(3, 1, ProfileGles2);
  EXPECT_FALSE(offers(desktop, "GL_KHR_debug"));
  EXPECT_FALSE(offers(es, "GL_KHR_debug"));
  // Goes with the GL_EXT_texture_integer switch, although the two names differ.
  EXPECT_FALSE(offers(desktop, "GL_ARB_texture_rgb10_a2ui"));
  // From here on the losses come from the hardware: core family 11 and all feature bits 0.
  EXPECT_FALSE(offers(desktop, "GL_ARB_bindless_texture"));
  EXPECT_FALSE(offers(desktop, "GL_ARB_shader_draw_parameters"));
  EXPECT_FALSE(offers(desktop, "GL_KHR_texture_compression_astc_ldr"));
  EXPECT_FALSE(offers(es, "GL_ANDROID_extension_pack_es31a"));
  EXPECT_FALSE(offers(es, "GL_OES_texture_compression_astc"));
  EXPECT_FALSE(offers(es, "GL_OES_vertex_type_10_10_10_2"));
  // The control case: without it, an empty list would pass all the checks above.
  EXPECT_TRUE(offers(desktop, "GL_ARB_multitexture"));
}

TEST_F(ExtensionsTest, BindlessKeptOnlyByThreeFamiliesOfCoreFamily12) {
  const struct {
    uint32_t product;
    bool kept;
  } cases[] = {{19, true}, {21, true}, {22, true}, {20, false}};
  for (const auto& c : cases) {
    // Works on a local table with every entry set, so neither the static sets nor the settings
    // influence the outcome.
    uint8_t set[kExtensionCount];
    std::memset(set, 1, sizeof(set));
    disableUnsupportedExtensions({c.product, 12, 1, 1, 1, 1}, set);
    EXPECT_EQ(set[Ext_GL_ARB_bindless_texture], c.kept) << c.product;
    // This limit includes family 12, while the one for framebuffer fetch below ends at 11, so one
    // goes and the other stays.
    EXPECT_EQ(set[Ext_GL_ZAREL_coarse_fragment_shader], 0);
    EXPECT_EQ(set[Ext_GL_EXT_shader_framebuffer_fetch], 1);
  }
  uint8_t set[kExtensionCount];
  std::memset(set, 1, sizeof(set));
  disableUnsupportedExtensions({18, 13, 1, 1, 1, 1}, set);
  // Product 18 loses HDR even with its bit set; LDR, which has no such exception, stays.
  EXPECT_EQ(set[Ext_GL_KHR_texture_compression_astc_hdr], 0);
  EXPECT_EQ(set[Ext_GL_KHR_texture_compression_astc_ldr], 1);
}

TEST_F(ExtensionsTest, ConcurrentQueriesBuildTheTextOnce) {
  prepareExtensionSets(kNewestGpu);
  ExtensionTable& table = tableFor(4, 4, ProfileCompatibility);
  const char* seen[4] = {};
  std::vector<std::thread> threads;
  // out refers to an array element, so the captured reference outlives the loop step and each
  // thread writes to its own slot.
  for (const char*& out : seen)
    threads.emplace_back([&table, &out] {
      getExtensionsString(table);
      out = table.extensionsString;
    });
  // All threads must have finished before seen is read.
  for (std::thread& thread : threads)
    thread.join();
  for (const char* text : seen)
    EXPECT_EQ(text, seen[0]);
  // Four null pointers would pass the comparison above.
  EXPECT_NE(seen[0], nullptr);
}

TEST_F(ExtensionsTest, EmptyTableGivesTheStaticEmptyText) {
  for (size_t row = 0; row < kSettingCount; ++row) {
    const SettingEntry& entry = settingsTable()[row];
    // 15 is the length of the prefix, so every extension switch matches whatever follows it. The
    // entry's field is a byte offset into the settings, and the switch there is written as a
    // 32-bit integer.
    if (std::strncmp(entry.name, "OGL_support_GL_", 15) == 0)
      *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&settings()) + entry.field) = 0;
  }
  prepareExtensionSets(kNewestGpu);
  ExtensionTable& table = tableFor(1, 1, ProfileGles1);
  getExtensionsString(table);
  EXPECT_EQ(table.enabledCount, 0);
  // An empty list gives an empty string, not a null pointer.
  EXPECT_STREQ(table.extensionsString, "");
  EXPECT_EQ(getEnabledExtensionName(table, 0), nullptr);
  // destroyExtensionTable (TearDown) must not free the static text.
}

} // namespace
} // namespace qa
