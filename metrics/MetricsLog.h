//===- metrics/MetricsLog.h - The metrics device's system-log lines -------===//
//
// Every line goes to the system log at error priority as "[tag] name: "
// followed by the message; the formats end in a %s that takes an empty
// suffix.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_METRICSLOG_H
#define QA_METRICS_METRICSLOG_H

#include <syslog.h>

namespace qa {

/// The device's own tag.
inline constexpr const char MetricsDeviceTag[] = "QX";
/// The tag of the device's client-side record.
inline constexpr const char MetricsClientTag[] = "QXC";
/// The tag of the timer-mode request counts.
inline constexpr const char MetricsTimerTag[] = "QXT";

/// "[tag] name: " and the message of Format, whose first two conversions
/// take Tag and Name and whose last takes the empty suffix.
#define QA_METRICS_LOG(Tag, Name, Format, ...) syslog(LOG_ERR, Format, Tag, Name, ##__VA_ARGS__, "")

/// The line of an impossible state: a null argument of Name at Line.
inline void logErrorInLine(const char *Name, int Line) {
  QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: error in line %d%s", Line);
}

} // namespace qa

#endif // QA_METRICS_METRICSLOG_H
