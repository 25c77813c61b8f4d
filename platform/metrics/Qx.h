/*===- platform/metrics/Qx.h - The metrics library stand-in --------------===//
 *
 * libqx.so, the maker's metrics library as the driver sees it: entered
 * through "OpenMetricsDevice" and "CloseMetricsDevice", it hands out a
 * device whose groups hold metric sets, each with metrics and information
 * items. Every object is reached through a table of operations (position n
 * at index n - 1, the object passed first) and answers operation 3 with a
 * parameter record laid out at the byte offsets the driver reads.
 *
 * Everything below the two entry points is the test API: the device's one
 * group and its sets, the results of opening and closing, and the calls
 * the library received.
 *
 *===---------------------------------------------------------------------===*/
#ifndef QA_PLATFORM_METRICS_QX_H
#define QA_PLATFORM_METRICS_QX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the device into *device; 0 (or the result a test chose). */
int32_t OpenMetricsDevice(void **device);
/* Closes a device; 0 (or the result a test chose). */
int32_t CloseMetricsDevice(void *device);

/*===-- Test API ---------------------------------------------------------===*/

typedef struct QxMetricSpec {
  const char *name;
  const char *description;
  uint32_t resultType;
  uint32_t metricType;
  /* A maximum-value object of one element of this kind and value. */
  int32_t hasMaximum;
  uint32_t maximumKind;
  uint64_t maximum;
} QxMetricSpec;

typedef struct QxInformationSpec {
  const char *name;
  const char *description;
  uint32_t type;
} QxInformationSpec;

typedef struct QxSetSpec {
  const char *symbolName;
  uint32_t apiMask;
  const char *queryName;
  const QxMetricSpec *metrics;
  uint32_t metricCount;
  const QxInformationSpec *information;
  uint32_t informationCount;
} QxSetSpec;

/* The calls the library records. */
typedef enum QxCallKind {
  QX_CALL_OPEN = 0,
  QX_CALL_CLOSE = 1,
  QX_CALL_API_FILTER = 2,
  QX_CALL_ACTIVATE = 3,
  QX_CALL_DEACTIVATE = 4,
  QX_CALL_COMPUTE = 5,
  QX_CALL_KIND_COUNT = 6
} QxCallKind;

/* One value the sets' computation gives: of a type (0 unsigned 32-bit, 1
 * unsigned 64-bit, 2 float, 3 boolean), the 64-bit word at rawOffset of
 * the raw data it was given. */
typedef struct QxComputedSpec {
  uint32_t type;
  uint32_t rawOffset;
} QxComputedSpec;

/* Forgets every set, every chosen result and every recorded call. */
void qxReset(void);
/* The device's one group holds these sets, in order (copied). */
void qxSetMetricSets(const QxSetSpec *sets, uint32_t count);
/* What OpenMetricsDevice and CloseMetricsDevice answer from now on. */
void qxSetOpenResult(int32_t result);
void qxSetCloseResult(int32_t result);
/* What a set's API filter, activation or deactivation answers from now
 * on (0, success, by default); other kinds are left alone. */
void qxSetCallResult(QxCallKind kind, int32_t result);
/* How often a call was made since the last reset, and the devices open. */
uint32_t qxCallCount(QxCallKind kind);
int32_t qxOpenDevices(void);
/* The last API filter mask a set was given. */
uint32_t qxLastApiFilter(void);
/* What the sets' computation writes from now on, one value a spec; none
 * (the default) makes the computation fail. */
void qxSetComputedValues(const QxComputedSpec *values, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
