// Info log, source-location formats and diagnostics lines.
#include "core/glsl_fe/base/InfoLog.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/base/PoolContainers.h"

#include <gtest/gtest.h>

#include <string>

namespace qa {
namespace {

// Checks, character for character, the text of source locations, diagnostic lines and the info
// log. The helper here packs the string index into the upper 16 bits and the line into the lower
// 16, with the column kept apart. Diagnostics formats its reports into an InfoLog owned by the
// test and takes a location either from the caller or from an attached scanner. Text and counters
// are checked separately because some calls touch only one of them.
SourceLocation at(uint32_t string, uint32_t line, uint32_t column) {
  return makeSourceLocation(string << 16 | line, column);
}

TEST(SourceLocationFormat, FollowsLineAndColumn) {
  struct Case {
    uint32_t string, line, column;
    const char *text;
  } cases[] = {
      {2, 7, 5, "2:7.5"}, {2, 7, 0, "2:7"}, {2, 0, 0, "2:? "}, {2, 0, 9, "2:? "},
      {0, 0, 0, "0:? "},  {0, 1, 1, "0:1.1"}, {65535, 65535, 4294967295u, "65535:65535.4294967295"},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(formatSourceLocation(at(c.string, c.line, c.column)).text, c.text);
}

TEST(SourceLocationFormat, PacksStringAndLine) {
  SourceLocation location = at(3, 42, 7);
  EXPECT_EQ(getSourceLine(location), 42u);
  EXPECT_EQ(getSourceString(location), 3u);
  // The packed string and line sit above the 16 column bits, here 196650 shifted left by 16, plus
  // 7.
  EXPECT_EQ(sourceLocationKey(location), (uint64_t(3u << 16 | 42u) << 16) | 7u);
  // Even the largest 16-bit column must not outrank the next line, or sorting by key would mix
  // lines.
  EXPECT_LT(sourceLocationKey(at(1, 2, 65535)), sourceLocationKey(at(1, 3, 0)));
}

// Stands in for a scanner; a test sets its public location directly.
class RecordingScanner : public ScannerLocationSource {
public:
  SourceLocation getCurrentLocation() const override { return where; }
  SourceLocation where;
};

TEST(Diagnostics, WritesOneCountedLinePerReport) {
  InfoLog log;
  Diagnostics diagnostics;
  diagnostics.initialize(&log);
  diagnostics.error(at(0, 12, 3), "syntax error", "foo", "near %s", "bar");
  // The empty reason still keeps its separating blank, hence the two blanks before "extension" in
  // the expected text.
  diagnostics.warning(at(1, 4, 0), "", "GL_ARB_x", "extension used");
  EXPECT_STREQ(log.c_str(), "ERROR: 0:12.3: 'foo' : syntax error near bar\n"
                            "WARNING: 1:4: 'GL_ARB_x' :  extension used\n");
  EXPECT_EQ(diagnostics.getErrorCount(), 1);
  EXPECT_EQ(diagnostics.getWarningCount(), 1);
  EXPECT_TRUE(diagnostics.hasErrors());
  diagnostics.resetCounts();
  EXPECT_FALSE(diagnostics.hasErrors());
  EXPECT_EQ(diagnostics.getWarningCount(), 0);
}

TEST(Diagnostics, ReportsAtTheScannerLocationOrNowhere) {
  InfoLog log;
  Diagnostics diagnostics;
  diagnostics.initialize(&log);
  // No scanner is attached yet, so the report falls back to "0:? ". The empty detail leaves a
  // blank before the newline.
  diagnostics.errorAtScannerLocation("reason", "tok", "");
  RecordingScanner scanner;
  scanner.where = at(2, 9, 4);
  diagnostics.attachScanner(&scanner);
  diagnostics.warningAtScannerLocation("reason", "tok", "%d", 5);
  EXPECT_STREQ(log.c_str(), "ERROR: 0:? : 'tok' : reason \nWARNING: 2:9.4: 'tok' : reason 5\n");
}

TEST(Diagnostics, CutsTheDetailAt399Bytes) {
  InfoLog log;
  Diagnostics diagnostics;
  diagnostics.initialize(&log);
  // Only the detail is cut, from 1000 to 399 bytes; the prefix and the closing newline are kept in
  // full.
  std::string longDetail(1000, 'x');
  diagnostics.error(at(0, 1, 0), "r", "t", "%s", longDetail.c_str());
  std::string expected = "ERROR: 0:1: 't' : r " + std::string(399, 'x') + "\n";
  EXPECT_EQ(std::string(log.c_str()), expected);
}

TEST(Diagnostics, PlainWarningAndCountErrorTouchOnlyTheirSide) {
  InfoLog log;
  Diagnostics diagnostics;
  diagnostics.initialize(&log);
  // Writes a line without a location and leaves the warning counter alone; countError below does
  // the reverse, counting without writing.
  diagnostics.plainWarning("macro redefined");
  EXPECT_STREQ(log.c_str(), "WARNING: macro redefined\n");
  EXPECT_EQ(diagnostics.getWarningCount(), 0);
  diagnostics.countError();
  EXPECT_EQ(diagnostics.getErrorCount(), 1);
  EXPECT_STREQ(log.c_str(), "WARNING: macro redefined\n");
}

TEST(InfoLog, ModeDecidesWhereTextGoes) {
  InfoLog stdoutOnly(InfoLog::ModeStdout);
  // Capturing has to start before the append, or the text would go to the real output and be
  // missed.
  testing::internal::CaptureStdout();
  stdoutOnly.append("to stdout");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout");
  EXPECT_TRUE(stdoutOnly.empty());

  // The modes are bits that combine, so one append reaches both targets.
  InfoLog both(InfoLog::ModeStdout | InfoLog::ModeAppend);
  testing::internal::CaptureStdout();
  both.append("x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "x");
  EXPECT_STREQ(both.c_str(), "x");
}

TEST(InfoLog, GrowsAcrossManyAppendsAndClears) {
  InfoLog log;
  std::string expected;
  // Adds up to nearly 19 kB in small pieces, so text lost or damaged while the log grows shows in
  // the full comparison.
  for (int i = 0; i < 2000; ++i) {
    log.append("line ");
    log.appendNumber(uint32_t(i)).append("\n");
    expected += "line " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(std::string(log.c_str()), expected);
  EXPECT_TRUE(log.contains("line 1999\n"));
  log.clear();
  EXPECT_STREQ(log.c_str(), "");
  EXPECT_FALSE(log.contains("line"));
}

TEST(InfoLog, AppendNumberWritesSignedDecimal) {
  InfoLog log;
  log.appendNumber(uint32_t(-5)).append(" ");
  // The unsigned argument is printed as a signed 32-bit value: 4000000000 - 4294967296 =
  // -294967296.
  log.appendNumber(4000000000u);
  EXPECT_STREQ(log.c_str(), "-5 -294967296");
}

TEST(InfoLog, MessagePrefixesBySeverity) {
  // Severity 0 gets no prefix, and codes from 6 up share the unknown one instead of indexing past
  // a table.
  struct Case {
    uint32_t severity;
    const char *line;
  } cases[] = {
      {0, "0:3: m\n"},
      {1, "WARNING: 0:3: m\n"},
      {2, "ERROR: 0:3: m\n"},
      {3, "INTERNAL ERROR: 0:3: m\n"},
      {4, "UNIMPLEMENTED: 0:3: m\n"},
      {5, "NOTE: 0:3: m\n"},
      {6, "UNKNOWN ERROR: 0:3: m\n"},
      {1000, "UNKNOWN ERROR: 0:3: m\n"},
  };
  for (const Case &c : cases) {
    InfoLog log;
    log.appendMessage(c.severity, "m", at(0, 3, 0));
    EXPECT_STREQ(log.c_str(), c.line) << c.severity;
  }
}

TEST(InfoLog, AppendsPoolStrings) {
  PoolAllocator pool;
  pool.initialize(true, 4096, 8);
  ASSERT_TRUE(pool.push());
  // PoolString::create is passed no pool, so one must be current, with its mark pushed, before the
  // call.
  CurrentPoolScope scope(&pool);
  PoolString *text = PoolString::create("pooled");
  ASSERT_NE(text, nullptr);
  InfoLog log;
  log.appendPoolString(text);
  EXPECT_STREQ(log.c_str(), "pooled");
  // The string lives in the pool, so it is used and checked before its pages are given back.
  pool.popAll();
  pool.releasePages();
}

} // namespace
} // namespace qa
