// The driver as a loader first meets it: the exported symbols, the three
// driver records and the seven screen extensions, walked as raw records so
// that the test does not share the driver's view of their layout.
#include "platform/loader/DriLoader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

using qa::platform::DriLoader;

// Every record: a name, a 32-bit version padded to pointer width, then
// function pointers.
struct RawRecord {
  const char* name;
  int32_t version;
  // Declared with one element but indexed up to the length of the expected member string. On a
  // 64-bit platform the name takes bytes 0 to 7 and the version 8 to 11, so the padding puts the
  // first pointer at 16.
  void* members[1];
};

// The length of the members string decides how many pointers are compared, so an empty string, as
// for DRI_Robustness, checks the name and version alone.
struct ExpectedRecord {
  const char* name;
  int32_t version;
  // One letter per member in order: y present, n null.
  const char* members;
};

constexpr ExpectedRecord kDriverRecords[] = {
    {"DRI_Core", 1, "nyyyynynnnyyy"},
    {"DRI_DRI2", 3, "yyyyyyyyy"},
    {"DRI_IMAGE_DRIVER", 1, "yyyy"},
};

constexpr ExpectedRecord kScreenExtensions[] = {
    {"DRI_TexBuffer", 3, "yyy"},
    {"DRI2_Fence", 1, "ynyyy"},
    {"DRI2_Flush", 4, "yyy"},
    {"DRI2_Throttle", 1, "y"},
    {"DRI_IMAGE", 11, "yyyyyyyyyyyynn"},
    {"DRI_CONFIG_QUERY", 1, "yyy"},
    {"DRI_Robustness", 1, ""},
};

// N comes from the expected array. The list ends with a null pointer, and its length is asserted
// first so that the loop below cannot run past a shorter list.
template <size_t N>
void expectRecords(const DriExtension* const* list, const ExpectedRecord (&expected)[N]) {
  size_t count = 0;
  while (list[count]) ++count;
  ASSERT_EQ(count, N);
  for (size_t i = 0; i < N; ++i) {
    auto* raw = reinterpret_cast<const RawRecord*>(list[i]);
    EXPECT_STREQ(raw->name, expected[i].name);
    EXPECT_EQ(raw->version, expected[i].version) << expected[i].name;
    for (size_t m = 0; m < std::strlen(expected[i].members); ++m)
      EXPECT_EQ(raw->members[m] != nullptr, expected[i].members[m] == 'y')
          << expected[i].name << " member " << m;
  }
}

class LoadedDriver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loader_.load(DriLoader::defaultDriverPath())) << loader_.error(); }
  DriLoader loader_;
};

TEST_F(LoadedDriver, DriverRecordsInOrderWithTheirNullMembers) {
  expectRecords(loader_.driverExtensions(), kDriverRecords);
  auto entry = reinterpret_cast<DriGetExtensionsFn>(loader_.symbol("__driDriverGetExtensions_w5k1"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), entry());
  // The entry function and the exported data symbol must lead to the same table, so a loader may
  // use either one.
  EXPECT_EQ(static_cast<const void*>(entry()), loader_.symbol("__driDriverExtensions"));
}

TEST_F(LoadedDriver, ScreenExtensionsAreOneListForEveryScreen) {
  auto core = loader_.driverRecord<DriCoreExtension>("DRI_Core");
  ASSERT_NE(core, nullptr);
  // The addresses of two ints serve as two different handles that the driver never made; asking
  // for the extensions must therefore not depend on a real screen.
  int a = 0, b = 0;
  const DriExtension** first = core->getExtensions(reinterpret_cast<DriScreenHandle*>(&a));
  const DriExtension** second = core->getExtensions(reinterpret_cast<DriScreenHandle*>(&b));
  EXPECT_EQ(first, second);
  expectRecords(first, kScreenExtensions);
}

TEST_F(LoadedDriver, ApiMaskIs31ForAnyScreen) {
  auto dri2 = loader_.driverRecord<DriDri2Extension>("DRI_DRI2");
  auto image = loader_.driverRecord<DriImageDriverExtension>("DRI_IMAGE_DRIVER");
  ASSERT_TRUE(dri2 && image);
  int unknown = 0;
  EXPECT_EQ(dri2->getAPIMask(nullptr), 31u);
  EXPECT_EQ(dri2->getAPIMask(reinterpret_cast<DriScreenHandle*>(&unknown)), 31u);
  // Compares function pointers: the two records must share one implementation of each of these
  // entries, not just behave alike.
  EXPECT_EQ(image->getAPIMask, dri2->getAPIMask);
  EXPECT_EQ(image->createNewScreen2, dri2->createNewScreen2);
  EXPECT_EQ(image->createContextAttribs, dri2->createContextAttribs);
}

TEST_F(LoadedDriver, SharingTableFillsEverySlot) {
  auto* table = static_cast<void* const*>(loader_.symbol("__oclProtocol"));
  ASSERT_NE(table, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_NE(table[i], nullptr) << i;
}

TEST(DriverLibrary, ExportsExactlyTheLoaderSymbols) {
  // Lists the dynamic symbols that the library itself defines, leaving out those it imports. The
  // quotes keep a path with spaces in one piece for the shell.
  std::string command = "nm -D --defined-only '" + DriLoader::defaultDriverPath() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    char address[64], type[8], name[400];
    // Each width is one less than its array, leaving room for the terminating null. Lines without
    // the three fields are skipped.
    if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
  }
  // A failed nm could print nothing, so its exit status is checked before the names are compared.
  ASSERT_EQ(pclose(pipe), 0);
  std::set<std::string> expected = {"__driDriverGetExtensions_w5k1", "__driDriverExtensions",
                                    "__oclProtocol"};
  // Comparing whole sets catches an additional export as well as a missing one.
  EXPECT_EQ(names, expected);
}

TEST(DriverLibrary, LoadsAndUnloadsRepeatedly) {
  for (int i = 0; i < 20; ++i) {
    // Constructed anew in each round, so every load starts from a loader with no history.
    DriLoader loader;
    ASSERT_TRUE(loader.load(DriLoader::defaultDriverPath())) << loader.error();
    ASSERT_NE(loader.findDriverExtension("DRI_Core"), nullptr);
  }
}

TEST(DriverLibrary, LoaderReportsAMissingDriver) {
  DriLoader loader;
  EXPECT_FALSE(loader.load("/nonexistent/qa7m2_dri.so.1"));
  EXPECT_FALSE(loader.error().empty());
  // A failed load must leave an error text and no extension list, not a pointer to something half
  // set up.
  EXPECT_EQ(loader.driverExtensions(), nullptr);
}

}  // namespace
