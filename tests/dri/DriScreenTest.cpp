// DRI screens as a loader meets them: creation on the simulated device and
// its refusals, the configuration lists and their attribute queries, the
// settings read at creation, the DRI2 buffers, and teardown in order.
#include "platform/kernel/M407Uapi.h"
#include "platform/loader/DriLoader.h"
#include "platform/loader/LoaderScreen.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>
#include <xf86drm.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The system log of this program is its standard error
// (tests/support/SyslogToStandardError.cpp).

namespace {

using qa::platform::DriLoader;
using qa::platform::LoaderOffer;
using qa::platform::LoaderScreen;

// Overrides apply only for this user name.
constexpr const char* kUserName = QA_SETTINGS_ACCESS_VALUE;

// Opens the simulated device before each test but leaves loading the driver to the test, because
// settings must be in the environment before the load. The order is setSetting() if needed, then
// loadDriver(), then a LoaderScreen on Fd; core_ and dri2_ stay null until loadDriver() has run.
class DriScreenTest : public qa::test::SimulatedDevice {
 protected:
  void SetUp() override {
    SimulatedDevice::SetUp();
    // A fatal failure here makes gtest skip the test body, so no test runs without an open device.
    ASSERT_GE(openDevice(), 0);
  }

  void TearDown() override {
    // The environment belongs to the whole process, so a variable left set would change the
    // settings of the tests that run after this one. A name stored twice does no harm, since
    // unsetting an absent variable succeeds.
    for (const std::string& name : environment_) unsetenv(name.c_str());
    SimulatedDevice::TearDown();
  }

  // Settings are read once per driver load: set them before loadDriver().
  void setSetting(const char* name, const char* value) {
    // An override counts only together with the user name, so the first setting of a test exports
    // that too. The empty list marks the first call: two calls to setSetting() leave three names
    // to remove in TearDown().
    if (environment_.empty()) setEnvironment("OGL_userName", kUserName);
    setEnvironment(name, value);
  }

  // Returns void because the ASSERT_ macros return from the function they stand in. The two
  // records are looked up by name after the load, and a driver that lacks either one fails the
  // test here.
  void loadDriver() {
    ASSERT_TRUE(driver_.load(DriLoader::defaultDriverPath())) << driver_.error();
    core_ = driver_.driverRecord<DriCoreExtension>("DRI_Core");
    dri2_ = driver_.driverRecord<DriDri2Extension>("DRI_DRI2");
    ASSERT_TRUE(core_ && dri2_);
  }

  // Uses EXPECT_ because a function that returns a value cannot use ASSERT_. If the query is not
  // answered, the filler 0xDEADBEEF comes back, so the caller's own comparison fails as well and
  // shows which value was not written.
  unsigned attribute(const DriConfigHandle* config, unsigned name) {
    unsigned value = 0xDEADBEEF;
    EXPECT_EQ(core_->getConfigAttrib(config, name, &value), 1) << "attribute " << name;
    return value;
  }

  DriLoader driver_;
  // Borrowed from driver_ and never freed here; both pointers are used only while the driver is
  // loaded.
  const DriCoreExtension* core_ = nullptr;
  const DriDri2Extension* dri2_ = nullptr;

 private:
  void setEnvironment(const char* name, const char* value) {
    // The last argument makes setenv replace a value inherited from the shell, so a test sees its
    // own setting whatever the host environment holds.
    setenv(name, value, 1);
    environment_.push_back(name);
  }
  std::vector<std::string> environment_;
};

// --- Creation and refusal ---------------------------------------------------

TEST_F(DriScreenTest, ScreenNeedsABufferLoader) {
  loadDriver();
  struct Case {
    const char* what;
    LoaderOffer offer;
    bool created;
  };
  // The first flag offers the DRI2 loader, the second the image loader, and the last two are
  // lookup and invalidate. Either of the first two is enough for a screen; the last two without
  // them are not.
  const Case cases[] = {
      {"image loader only", {false, true, false, false}, true},
      {"DRI2 loader only", {true, false, false, false}, true},
      {"both loaders and the rest", {true, true, true, true}, true},
      {"lookup and invalidate only", {false, false, true, true}, false},
      {"nothing", {false, false, false, false}, false},
  };
  for (const Case& c : cases) {
    // The screen lives for one round of the loop, so each case starts after the screen of the case
    // before it has been destroyed.
    LoaderScreen screen(driver_, Fd, c.offer);
    EXPECT_EQ(screen.handle() != nullptr, c.created) << c.what;
    EXPECT_EQ(screen.configCount(), c.created ? 42u : 0u) << c.what;
  }
  // Covers both outcomes at once: the three screens that were created and destroyed, and the two
  // that were refused, must all have given their objects back.
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
}

// A GPU the identification does not know is logged as a fatal error of the
// device layer, and no screen is made; the host program goes on.
TEST_F(DriScreenTest, UnsupportedDeviceIsLoggedAndRefused) {
  qa::sim::SimulatedGpu gpu;
  gpu.DeviceId = 0x1234;
  // SetUp() has already opened the default GPU, so this second open has to come before the screen
  // is constructed for the unknown device to be the one it meets.
  ASSERT_GE(openDevice(gpu), 0);
  loadDriver();
  testing::internal::CaptureStderr();
  LoaderScreen screen(driver_, Fd, LoaderOffer());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(screen.handle(), nullptr);
  EXPECT_NE(log.find("have not been properly recognized"), std::string::npos) << log;
}

// Identified devices whose start-up cannot complete: a family without a GT
// routine or without SKU and workaround initialisers fails identification,
// and render-core families below ORV9 get no cache policy from the memory
// library. Either way the screen is refused with the failing step's text.
TEST_F(DriScreenTest, FamiliesWithoutAFullStartUpAreRefused) {
  struct Case {
    const char* what;
    uint16_t deviceId;
    const char* log;  // the system-log line, or null when none is written
    // Compared with the whole of standard output, so an extra message or even a trailing newline
    // would fail the case. The log text is only searched for, since other lines may surround it.
    const char* printed;
  };
  const Case cases[] = {
      {"DORNWICK desktop, no GT routine", 0x6262, "eProductFamily=13 and PlatformType=1 have not been properly recognized",
       "Fatal error - unsuccesfull Sku/Wa initialization"},
      {"DORNWICK mobile, no GT routine", 0x6266, "eProductFamily=13 and PlatformType=2 have not been properly recognized",
       "Fatal error - unsuccesfull Sku/Wa initialization"},
      {"TEMBRAL, render core ORV7_5", 0x6302, nullptr, "Fatal error - HvqInitGlobalContext failed"},
      {"SOLMORE, render core ORV7", 0x6930, nullptr, "Fatal error - HvqInitGlobalContext failed"},
      {"DRAVEL, no SKU and workaround initialisers", 0x6E84,
       "eProductFamily=22 and PlatformType=2 have not been properly recognized",
       "Fatal error - unsuccesfull Sku/Wa initialization"},
  };
  // One load serves all the cases; what changes from round to round is the device under the
  // screen.
  loadDriver();
  for (const Case& c : cases) {
    qa::sim::SimulatedGpu gpu;
    gpu.DeviceId = c.deviceId;
    ASSERT_GE(openDevice(gpu), 0) << c.what;
    // Both streams are captured around the constructor alone, because the system log arrives on
    // standard error while the fatal text is printed on standard output.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    LoaderScreen screen(driver_, Fd, LoaderOffer());
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(screen.handle(), nullptr) << c.what;
    EXPECT_EQ(printed, c.printed) << c.what;
    // A null log means identification is expected to succeed and a later step to fail. Device
    // 0x6302 is such a case: it must print the HvqInitGlobalContext text, and the log must not
    // hold the recognition message, which would mean it stopped too early.
    if (c.log)
      EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
    else
      EXPECT_EQ(log.find("have not been properly recognized"), std::string::npos) << c.what << ": " << log;
  }
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
}

TEST_F(DriScreenTest, FirstVersionEntryMakesTheSameScreen) {
  loadDriver();
  // The count of 42 is what the other tests get with useScreen2 left at its default, so the two
  // creation entries are held to the same number of configurations.
  LoaderScreen screen(driver_, Fd, LoaderOffer(), /*useScreen2=*/false);
  ASSERT_NE(screen.handle(), nullptr);
  EXPECT_EQ(screen.configCount(), 42u);
}

TEST_F(DriScreenTest, AScreenHoldsOnlyItsScratchBuffer) {
  loadDriver();
  {
    // The inner block ends the life of the screen before the last check, so the two counts are
    // taken with the screen alive and after its destructor has run.
    LoaderScreen screen(driver_, Fd, LoaderOffer());
    ASSERT_NE(screen.handle(), nullptr);
    // An exact count: a screen that made further buffers in advance would fail here, even if it
    // released them later.
    EXPECT_EQ(kernel().liveObjectCount(), 1u);
  }
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
}

TEST_F(DriScreenTest, UnknownScreenHandlesAreIgnored) {
  loadDriver();
  int notAScreen = 0;
  // The address of a local int is a readable pointer that the driver never handed out. The driver
  // has to tell it from its own screens without treating the memory behind it as a screen, which
  // is far larger than an int.
  auto* unknown = reinterpret_cast<DriScreenHandle*>(&notAScreen);
  // Nothing is returned to check, so the test passes this step by coming back from the call; the
  // same holds for releaseBuffer() below.
  core_->destroyScreen(unknown);
  EXPECT_EQ(dri2_->allocateBuffer(unknown, 0, 32, 64, 64), nullptr);
  DriBufferRecord record = {};
  dri2_->releaseBuffer(unknown, &record);
}

TEST_F(DriScreenTest, UnloadingWithAScreenLeftReleasesIt) {
  loadDriver();
  // Declared outside any inner block on purpose: its destructor runs at the end of the test, after
  // the driver has been unloaded, and must cope with that.
  LoaderScreen screen(driver_, Fd, LoaderOffer());
  ASSERT_NE(screen.handle(), nullptr);
  // Gives the final zero its meaning, since a count that was zero all along would prove nothing
  // about the unload.
  EXPECT_GT(kernel().liveObjectCount(), 0u);
  // Once the driver is gone the loader has no record left to call.
  driver_.unload();
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
}

// --- Configurations ---------------------------------------------------------

TEST_F(DriScreenTest, DefaultSettingsOfferTheFixedPointConfigurations) {
  loadDriver();
  LoaderScreen screen(driver_, Fd, LoaderOffer());
  ASSERT_EQ(screen.configCount(), 42u);
  struct Expected {
    size_t position;  // 1-based
    unsigned doubleBuffer, red, alpha, depth, stencil, samples;
  };
  // The list has two halves of 21, single-buffered first. Positions 1 and 22 differ only in
  // doubleBuffer, and so do 21 and 42. Within a half, the sampled rows go from 8-bit colour with
  // alpha, through position 16 without alpha, to 5-bit red from position 19.
  const Expected expected[] = {
      {1, 0, 8, 8, 0, 0, 0},   {2, 0, 8, 8, 0, 0, 2},   {5, 0, 8, 8, 0, 0, 16},
      {6, 0, 8, 8, 24, 0, 0},  {15, 0, 8, 8, 24, 8, 16}, {16, 0, 8, 0, 0, 0, 0},
      {19, 0, 5, 0, 0, 0, 0},  {21, 0, 5, 0, 24, 8, 0}, {22, 1, 8, 8, 0, 0, 0},
      {42, 1, 5, 0, 24, 8, 0},
  };
  for (const Expected& e : expected) {
    // Positions count from 1 and the array from 0, so position 42 reads index 41, the last entry.
    const DriConfigHandle* config = screen.configs()[e.position - 1];
    SCOPED_TRACE("configuration " + std::to_string(e.position));
    EXPECT_EQ(attribute(config, 17), 1u);
    EXPECT_EQ(attribute(config, 20), e.doubleBuffer);
    EXPECT_EQ(attribute(config, 3), e.red);
    EXPECT_EQ(attribute(config, 7), e.alpha);
    EXPECT_EQ(attribute(config, 9), e.depth);
    EXPECT_EQ(attribute(config, 10), e.stencil);
    EXPECT_EQ(attribute(config, 16), e.samples);
    // Not a column of the table because it follows from samples: 1 for the rows with 2 or 16
    // samples, 0 for those with none.
    EXPECT_EQ(attribute(config, 15), e.samples ? 1u : 0u);
  }
}

// Masks of every colour format, with and without stencil, as the 60
// configurations of the float modes give them.
TEST_F(DriScreenTest, FloatModesOfferAllSixtyWithTheirMasks) {
  setSetting("OGL_oswmEnableFloatModes", "1");
  loadDriver();
  LoaderScreen screen(driver_, Fd, LoaderOffer());
  ASSERT_EQ(screen.configCount(), 60u);
  struct Expected {
    size_t position;  // 1-based
    unsigned renderType, bufferSize, masks[4], floatKind;
  };
  // The list now has two halves of 30, so position 31 repeats the values of position 1. The first
  // 21 places keep the layout of the default list, and the nine places added to each half begin at
  // position 22, where floatKind turns to 1.
  const Expected expected[] = {
      {1, 1, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0},
      {16, 1, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
      {19, 1, 16, {0xF800, 0x7E0, 0x1F, 0}, 0},
      {22, 16, 32, {0x7FF, 0x1FFC00, 0xFFC00000, 0}, 1},
      {24, 16, 32, {0xFFC00000, 0x1FFC00, 0x3FF, 0}, 1},
      {25, 8, 64, {0, 0xFFFF0000, 0xFFFF, 0}, 1},
      {27, 8, 64, {0xFFFF, 0xFFFF0000, 0, 0}, 1},
      {28, 8, 128, {0xFFFFFFFF, 0, 0xFFFFFFFF, 0}, 1},
      {30, 8, 128, {0xFFFFFFFF, 0, 0xFFFFFFFF, 0}, 1},
      {31, 1, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0},
  };
  for (const Expected& e : expected) {
    const DriConfigHandle* config = screen.configs()[e.position - 1];
    SCOPED_TRACE("configuration " + std::to_string(e.position));
    EXPECT_EQ(attribute(config, 17), e.renderType);
    EXPECT_EQ(attribute(config, 1), e.bufferSize);
    // Mask i is attribute 30 + i, in the order red, green, blue, alpha. Position 19 gives 0xF800,
    // 0x7E0 and 0x1F, which are 5, 6 and 5 bits and add up to its buffer size of 16; its alpha
    // mask is 0.
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(attribute(config, 30 + i), e.masks[i]) << i;
    EXPECT_EQ(attribute(config, 29), e.floatKind);
  }
}

TEST_F(DriScreenTest, EachScreenGetsItsOwnCopies) {
  loadDriver();
  LoaderScreen first(driver_, Fd, LoaderOffer());
  // Both screens are alive together, so the driver cannot satisfy the test by reusing memory that
  // the first one has freed.
  LoaderScreen second(driver_, Fd, LoaderOffer());
  ASSERT_EQ(first.configCount(), second.configCount());
  for (size_t i = 0; i < first.configCount(); ++i) {
    // Different addresses show separate records; the loop over the rows then requires the contents
    // to be equal.
    EXPECT_NE(first.configs()[i], second.configs()[i]);
    for (int row = 0; row < 46; ++row) {
      unsigned a1 = 0, v1 = 0, a2 = 0, v2 = 0;
      core_->indexConfigAttrib(first.configs()[i], row, &a1, &v1);
      core_->indexConfigAttrib(second.configs()[i], row, &a2, &v2);
      EXPECT_EQ(a1, a2);
      EXPECT_EQ(v1, v2);
    }
  }
}

TEST_F(DriScreenTest, AttributeQueries) {
  loadDriver();
  LoaderScreen screen(driver_, Fd, LoaderOffer());
  ASSERT_EQ(screen.configCount(), 42u);
  struct Case {
    size_t position;  // 1-based
    unsigned attribute;
    int answered;
    unsigned value;
  };
  // Positions 1, 2 and 16 are queried because they differ: 2 has two samples and 16 has no alpha.
  // Attribute 46, for example, is 7 for position 1 but 0 for the multisampled position 2.
  const Case cases[] = {
      {1, 17, 1, 1},          {1, 1, 1, 32},         {1, 2, 1, 0},
      {1, 3, 1, 8},           {1, 4, 1, 8},          {1, 5, 1, 8},
      {1, 7, 1, 8},           {1, 11, 1, 0},         {1, 14, 1, 0},
      {1, 18, 1, 0},          {1, 21, 1, 0},         {1, 22, 1, 0},
      {1, 23, 1, 0x8000},     {1, 24, 1, 0x8000},    {1, 25, 1, 0xFFFFFFFF},
      {1, 28, 1, 0xFFFFFFFF}, {1, 30, 1, 0xFF0000},  {1, 33, 1, 0xFF000000},
      {1, 34, 1, 0},          {1, 40, 1, 0},         {1, 43, 1, 0},
      {1, 44, 1, 1},          {1, 45, 1, 1},         {1, 46, 1, 7},
      {1, 47, 1, 0},          {16, 43, 1, 1},        {16, 44, 1, 0},
      {2, 44, 1, 0},          {2, 45, 1, 0},         {2, 46, 1, 0},
      // Answered 0 whatever the configuration holds (48: sRGB capable).
      {1, 48, 1, 0},          {1, 29, 1, 0},         {1, 41, 1, 0},
      {1, 42, 1, 0},          {1, 39, 1, 0},         {1, 19, 1, 0},
      // Not answered: luminance, alpha mask size, past the table.
      {1, 6, 0, 0xDEADBEEF},  {1, 8, 0, 0xDEADBEEF}, {1, 0, 0, 0xDEADBEEF},
      {1, 49, 0, 0xDEADBEEF}, {1, 0xFFFFFFFF, 0, 0xDEADBEEF},
  };
  for (const Case& c : cases) {
    // Refilled for every case, so an unanswered query must also leave the output untouched:
    // attribute 6 returns 0 and the value is still 0xDEADBEEF.
    unsigned value = 0xDEADBEEF;
    EXPECT_EQ(core_->getConfigAttrib(screen.configs()[c.position - 1], c.attribute, &value),
              c.answered)
        << "configuration " << c.position << " attribute " << c.attribute;
    EXPECT_EQ(value, c.value) << "configuration " << c.position << " attribute " << c.attribute;
  }
}

TEST_F(DriScreenTest, IndexedQueriesFollowTheTableRows) {
  loadDriver();
  LoaderScreen screen(driver_, Fd, LoaderOffer());
  const DriConfigHandle* config = screen.configs()[0];
  // The rows are not in numeric order: row 0 is attribute 17 and row 41 is attribute 29. Together
  // they cover 1 to 48 except 6 and 8, the two inside that range that AttributeQueries expects to
  // go unanswered, which gives 46 rows.
  const unsigned rowAttributes[46] = {17, 1,  2,  3,  4,  5,  7,  9,  10, 11, 12, 13,
                                      14, 15, 16, 18, 20, 21, 22, 23, 24, 25, 26, 27,
                                      28, 30, 31, 32, 33, 34, 35, 36, 37, 38, 40, 43,
                                      44, 45, 46, 47, 48, 29, 41, 42, 39, 19};
  for (int row = 0; row < 46; ++row) {
    unsigned name = 0, value = 0, direct = 0;
    ASSERT_EQ(core_->indexConfigAttrib(config, row, &name, &value), 1) << row;
    EXPECT_EQ(name, rowAttributes[row]) << row;
    // Feeds the name found by row back into the query by name, so the two ways of asking must
    // agree on every row.
    ASSERT_EQ(core_->getConfigAttrib(config, name, &direct), 1) << row;
    EXPECT_EQ(value, direct) << row;
  }
  // 46 is the first index past the last row, and -1 is here because the index is signed: a check
  // of the upper bound alone would let it through. Neither output may be written.
  for (int index : {46, 47, 1000, -1}) {
    unsigned name = 0xDEADBEEF, value = 0xDEADBEEF;
    EXPECT_EQ(core_->indexConfigAttrib(config, index, &name, &value), 0) << index;
    EXPECT_EQ(name, 0xDEADBEEF);
    EXPECT_EQ(value, 0xDEADBEEF);
  }
}

// --- Settings ---------------------------------------------------------------

TEST_F(DriScreenTest, SettingsAreReadAndEchoedAtScreenCreation) {
  setSetting("OGL_dumpEnvVariables", "1");
  // The setting above turns on the echo; this one is the value looked for in it, and its effect is
  // the count of 60 instead of 42 at the end.
  setSetting("OGL_oswmEnableFloatModes", "1");
  loadDriver();
  // Capturing starts after the driver is loaded, so text written during the load cannot satisfy
  // the check.
  testing::internal::CaptureStderr();
  LoaderScreen screen(driver_, Fd, LoaderOffer());
  const std::string echo = testing::internal::GetCapturedStderr();
  ASSERT_NE(screen.handle(), nullptr);
  EXPECT_NE(echo.find("ENV OGL_oswmEnableFloatModes = 1\n"), std::string::npos) << echo;
  EXPECT_EQ(screen.configCount(), 60u);
}

// --- DRI2 buffers -----------------------------------------------------------

// The tiling and row pitch the kernel holds for a buffer's global name, as
// another process of the device would see them: through a descriptor of
// its own, so that the handles of the driver and the loader stay untouched.
m407_gem_tiling kernelTiling(uint32_t name) {
  const int fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
  EXPECT_GE(fd, 0);
  // The kernel looks up the global name and fills in a handle that is valid on this descriptor
  // alone, which is why the tiling query below has to use the same one.
  drm_gem_open open = {name, 0, 0};
  EXPECT_EQ(drmIoctl(fd, DRM_IOCTL_GEM_OPEN, &open), 0) << "name " << name;
  m407_gem_tiling tiling = {open.handle, 0, 0, 0};
  EXPECT_EQ(drmIoctl(fd, M407_IOCTL_GEM_GET_TILING, &tiling), 0) << "name " << name;
  // Closing the descriptor also drops the handle opened on it, so looking at a buffer does not
  // keep it alive. The handle in the returned record is dead from here on; callers read the tiling
  // mode and the stride.
  drmClose(fd);
  return tiling;
}

TEST_F(DriScreenTest, AllocatedBuffersReportTheSurfacePitch) {
  loadDriver();
  LoaderScreen screen(driver_, Fd, LoaderOffer());
  ASSERT_NE(screen.handle(), nullptr);
  struct Case {
    unsigned bitsPerPixel;
    int width, height;
    unsigned cpp;
  };
  const Case cases[] = {{16, 100, 30, 2}, {32, 100, 30, 4}, {8, 333, 7, 1}, {32, 1, 1, 4}, {32, 300, 8, 4}, {32, 64, 8, 4}};
  // Counts the rounds that reach the tiled branch. Without it the test would pass with those
  // checks skipped if every buffer came out linear.
  unsigned tiled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bitsPerPixel) + " bpp, width " + std::to_string(c.width));
    DriBufferRecord* buffer = dri2_->allocateBuffer(screen.handle(), 7, c.bitsPerPixel, c.width,
                                                    c.height);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->attachment, 7u);
    EXPECT_EQ(buffer->cpp, c.cpp);
    EXPECT_EQ(buffer->flags, 0u);
    // Holds for linear and tiled buffers alike; the exact pitch is known only once the tiling is.
    EXPECT_GE(buffer->pitch, c.cpp * unsigned(c.width));
    const m407_gem_tiling tiling = kernelTiling(buffer->name);
    if (tiling.tiling_mode != 0) {
      // A tiled row is a whole number of tiles: 512 bytes wide for X
      // tiling, 128 for Y; the loader must step rows by that pitch, not
      // by cpp x width.
      const unsigned tileBytes = tiling.tiling_mode == 1 ? 512u : 128u;
      const unsigned row = c.cpp * unsigned(c.width);
      // Rounds the row up to whole tiles. Width 300 at 4 bytes is 1200 bytes, which becomes 1536
      // with X tiling and 1280 with Y; width 64 is 256 bytes, which becomes 512 with X and stays
      // 256 with Y.
      EXPECT_EQ(buffer->pitch, (row + tileBytes - 1) / tileBytes * tileBytes);
      EXPECT_EQ(buffer->pitch, tiling.stride);
      ++tiled;
    }
    dri2_->releaseBuffer(screen.handle(), buffer);
  }
  // Window colour buffers are tiled, so their rows are wider than cpp x width.
  EXPECT_GT(tiled, 0u);
  // Released buffers may wait in the buffer manager's cache until the
  // screen goes.
  screen.destroy();
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
}

// The loader's DRI2 record answers buffer queries of a window with buffers
// of the device, one per attachment, the same on every query.
TEST_F(DriScreenTest, LoaderWindowsHandOutDeviceBuffers) {
  loadDriver();
  LoaderScreen screen(driver_, Fd, LoaderOffer{true, false, false, false});
  ASSERT_NE(screen.handle(), nullptr);
  auto* loader = reinterpret_cast<const DriDri2LoaderExtension*>(
      qa::platform::findExtension(screen.loaderExtensions(), "DRI_DRI2Loader"));
  ASSERT_NE(loader, nullptr);
  qa::platform::LoaderWindow& window = screen.createWindow(120, 40);
  unsigned attachments[] = {DriBufferFrontLeft, DriBufferBackLeft};
  // Holds copies of the records, because the second query may return the same array with new
  // contents.
  std::vector<DriBufferRecord> first;
  for (int query = 0; query < 2; ++query) {
    int width = 0, height = 0, count = 0;
    DriBufferRecord* buffers =
        loader->getBuffers(nullptr, &width, &height, attachments, 2, &count, &window);
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 40);
    // Has to stop the test on failure, since the loop below indexes attachments, which has two
    // entries, by this count.
    ASSERT_EQ(count, 2);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(buffers[i].attachment, attachments[i]);
      EXPECT_GE(buffers[i].pitch, 120u * buffers[i].cpp);
      // Called for the checks inside it: the name must be one that the kernel can open from
      // another descriptor. The tiling is not needed here.
      kernelTiling(buffers[i].name);
      // The first query records the buffers and the second compares names with them, so a window
      // that allocated afresh for each query would fail.
      if (query == 0) first.push_back(buffers[i]);
      else EXPECT_EQ(buffers[i].name, first[size_t(i)].name);
    }
  }
  EXPECT_NE(first[0].name, first[1].name);
  EXPECT_EQ(window.bufferQueries().size(), 2u);
  loader->flushFrontBuffer(nullptr, &window);
  EXPECT_EQ(window.flushCount(), 1u);
}

// An image-based loader hands out DRI images the driver made with
// createImage, one per buffer, kept across queries.
TEST_F(DriScreenTest, ImageLoaderWindowsHandOutDriverImages) {
  loadDriver();
  LoaderScreen screen(driver_, Fd, LoaderOffer{false, true, false, false});
  ASSERT_NE(screen.handle(), nullptr);
  auto* loader = reinterpret_cast<const DriImageLoaderExtension*>(
      qa::platform::findExtension(screen.loaderExtensions(), "DRI_IMAGE_LOADER"));
  ASSERT_NE(loader, nullptr);
  qa::platform::LoaderWindow& window = screen.createWindow(64, 16);
  DriImageList first = {};
  ASSERT_EQ(loader->getBuffers(nullptr, 0x1003, nullptr, &window,
                               DriImageBufferBack | DriImageBufferFront, &first),
            1);
  EXPECT_EQ(first.imageMask, DriImageBufferBack | DriImageBufferFront);
  ASSERT_TRUE(first.back && first.front);
  EXPECT_NE(first.back, first.front);
  // Starts out zeroed, so the null front image checked below shows that an image not asked for is
  // not filled in, although the window already has one.
  DriImageList again = {};
  ASSERT_EQ(loader->getBuffers(nullptr, 0x1003, nullptr, &window, DriImageBufferBack, &again), 1);
  EXPECT_EQ(again.back, first.back);
  EXPECT_EQ(again.front, nullptr);
  // A new window is needed because the first one keeps its images, and an existing back image
  // could be returned without trying the unknown format.
  qa::platform::LoaderWindow& other = screen.createWindow(64, 16);
  DriImageList unknown = {};
  EXPECT_EQ(loader->getBuffers(nullptr, 0x9999, nullptr, &other, DriImageBufferBack, &unknown),
            0) << "the driver makes no image of an unknown format";
}

TEST_F(DriScreenTest, BuffersWithoutAFormatOrSizeAreRefused) {
  loadDriver();
  LoaderScreen screen(driver_, Fd, LoaderOffer());
  ASSERT_NE(screen.handle(), nullptr);
  // Not zero, because the screen holds its scratch buffer; the refused calls are measured against
  // this baseline.
  const unsigned objectsBefore = kernel().liveObjectCount();
  // 24 bits per pixel has no buffer format here, while AllocatedBuffersReportTheSurfacePitch gets
  // buffers for 8, 16 and 32. The three calls after it keep a valid depth and vary the size: zero
  // width, negative width, negative height.
  EXPECT_EQ(dri2_->allocateBuffer(screen.handle(), 1, 24, 64, 64), nullptr);
  EXPECT_EQ(dri2_->allocateBuffer(screen.handle(), 1, 32, 0, 64), nullptr);
  EXPECT_EQ(dri2_->allocateBuffer(screen.handle(), 1, 32, -5, 64), nullptr);
  EXPECT_EQ(dri2_->allocateBuffer(screen.handle(), 1, 32, 64, -1), nullptr);
  dri2_->releaseBuffer(screen.handle(), nullptr);
  EXPECT_EQ(kernel().liveObjectCount(), objectsBefore);
}

TEST_F(DriScreenTest, FailedAllocationsLeaveNothingBehind) {
  loadDriver();
  LoaderScreen screen(driver_, Fd, LoaderOffer());
  ASSERT_NE(screen.handle(), nullptr);
  const unsigned objectsBefore = kernel().liveObjectCount();
  // The fault is switched on after the screen exists, since creating a screen needs an allocation
  // of its own and would fail first.
  kernel().failAllocations();
  EXPECT_EQ(dri2_->allocateBuffer(screen.handle(), 1, 32, 64, 64), nullptr);
  kernel().clearFaults();
  EXPECT_EQ(kernel().liveObjectCount(), objectsBefore);
}

TEST_F(DriScreenTest, ScreenCreationFailsCleanlyWithoutMemoryOnTheDevice) {
  loadDriver();
  // The scratch buffer cannot be made.
  kernel().failAllocations();
  LoaderScreen screen(driver_, Fd, LoaderOffer());
  EXPECT_EQ(screen.handle(), nullptr);
  EXPECT_EQ(screen.configs(), nullptr);
  kernel().clearFaults();
  // The screen object is still in scope, so a count of zero shows that the failed creation cleaned
  // up after itself and did not leave it to the destructor.
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
}

}  // namespace
