// The bounding-box optimisation's trace in a process of its own, so that
// the process's first context opens the trace file: two contexts made at
// once on two threads share the one stream and each prints its
// configuration line with the settings resolved and cut to whole
// triangles, and its count of cached draws when it ends.
#include "tests/core/context/CurrentContextFixture.h"

#include "core/context/Settings.h"
#include "core/draw/BboxOptState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace qa {
namespace {

class BboxTrace : public CurrentContextTest {};

size_t occurrences(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
    ++count;
  return count;
}

TEST_F(BboxTrace, TwoContextsMadeAtOnceShareTheFileAndTraceTheirSettings) {
  const std::string base = ::testing::TempDir() + "qa_bbox_trace";
  const std::string path = base + ".log";
  std::remove(path.c_str());
  SettingsValues& values = settings();
  values.OGL_bboxOptTraceLevel = 1;
  values.OGL_bboxOptTraceFileOutpuEnable = 1;
  values.OGL_bboxOptTraceFileName = base.c_str();
  values.OGL_bboxOptSplitSize = 200;
  values.OGL_bboxOptMinVertexCount = 1000;

  // A device of its own for each thread: the fake device counts its
  // references without atomics.
  FakeDevice devices[2] = {fakeDevice, fakeDevice};
  GlContext* made[2] = {};
  std::atomic<int> ready{0};
  auto makeOne = [&](int i) {
    const ContextVersion version = versionOf({4, 4, ProfileCompatibility});
    const GlContextOwner own{nullptr, nullptr, asDevice(&devices[i]), {}};
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    made[i] = createGlContext(own, &version);
  };
  std::thread first(makeOne, 0), second(makeOne, 1);
  first.join();
  second.join();
  ASSERT_NE(made[0], nullptr);
  ASSERT_NE(made[1], nullptr);
  const BboxDrawCache* caches[2] = {bboxDrawCache(made[0]), bboxDrawCache(made[1])};
  ASSERT_NE(caches[0], nullptr);
  ASSERT_NE(caches[1], nullptr);
  EXPECT_EQ(caches[0]->trace, caches[1]->trace) << "the stream is opened once";
  EXPECT_NE(caches[0]->trace, stdout);
  EXPECT_EQ(values.OGL_bboxOptEnable, 1);
  EXPECT_EQ(values.OGL_bboxOptSplitSize, 198);
  EXPECT_EQ(values.OGL_bboxOptMinVertexCount, 999);
  FILE* stream = caches[0]->trace;
  destroyGlContext(made[0]);
  destroyGlContext(made[1]);
  EXPECT_EQ(devices[0].references, 1);
  EXPECT_EQ(devices[1].references, 1);
  std::fflush(stream);

  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(occurrences(text.str(), "\nBBOX OPT config: procName = , bboxOptEnable = 1, bboxOptMinVertexCount = 999, "
                                    "bboxOptSplitSize = 198\n"),
            2u)
      << text.str();
  EXPECT_EQ(occurrences(text.str(), "BBOX OPT config"), 2u);
  EXPECT_EQ(occurrences(text.str(), "nebuGL: BBOX OPT context destroy, cached draws = 0"), 2u);
  std::remove(path.c_str());
}

} // namespace
} // namespace qa
