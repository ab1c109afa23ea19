#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace keldrun {

// What stands behind a standing warning.
enum class WarningSource {
  // The configuration and the files around it (the directories, the
  // statistics file's lock, what is at the Log path): stands while its cause
  // does, checked every round.
  kSetup,
  // The report itself: what the latest collected one shows (stands until a
  // report without it), or that the one at the Log path never settles.
  kReport,
};

// Every standing warning, one row each: its kind, its label in the metrics
// file (keldrun_setup_warning{kind="..."}), what stands behind it, and the
// function that tells whether it stands and what it says
// (collector/standing_warnings.h; the metrics code never calls it). The
// rows are the only list: WarningKind, kWarningKindLabels, the collector's
// checks and the tests' expected metrics file are made from them, and a
// test holds the documentation's list of labels against them. A row with a
// missing column does not compile.
#define KELDRUN_WARNING_KINDS(X)                                                         \
  X(kOneFeature, "one_feature", kSetup, OneFeatureWarning)                               \
  X(kReportDirectoryMissing, "report_directory_missing", kSetup, ReportDirectoryWarning) \
  X(kStatisticsDirectoryUnusable, "statistics_directory_unusable", kSetup,               \
    StatisticsDirectoryWarning)                                                          \
  X(kPathEndsInBlank, "path_ends_in_blank", kSetup, PathEndsInBlankWarning)              \
  X(kPollPauseTooShort, "poll_pause_too_short", kSetup, PollPauseWarning)                \
  X(kReportIsStatistics, "report_is_statistics", kSetup, ReportIsStatisticsWarning)      \
  X(kReportMiscounts, "report_miscounts", kReport, ReportMiscountsWarning)               \
  X(kLockLost, "lock_lost", kSetup, LockLostWarning)                                     \
  X(kReportNotOrdinary, "report_not_ordinary", kSetup, ReportNotOrdinaryWarning)         \
  X(kReportKeepsChanging, "report_keeps_changing", kReport, ReportKeepsChangingWarning)

enum class WarningKind : std::size_t {
#define KELDRUN_WARNING_KIND_ENUM(kind, label, source, check) kind,
  KELDRUN_WARNING_KINDS(KELDRUN_WARNING_KIND_ENUM)
#undef KELDRUN_WARNING_KIND_ENUM
};

// Indexed by WarningKind.
inline constexpr std::string_view kWarningKindLabels[] = {
#define KELDRUN_WARNING_KIND_LABEL(kind, label, source, check) label,
    KELDRUN_WARNING_KINDS(KELDRUN_WARNING_KIND_LABEL)
#undef KELDRUN_WARNING_KIND_LABEL
};
inline constexpr WarningSource kWarningKindSources[] = {
#define KELDRUN_WARNING_KIND_SOURCE(kind, label, source, check) WarningSource::source,
    KELDRUN_WARNING_KINDS(KELDRUN_WARNING_KIND_SOURCE)
#undef KELDRUN_WARNING_KIND_SOURCE
};
inline constexpr std::size_t kWarningKindCount = std::size(kWarningKindLabels);

constexpr std::size_t Index(WarningKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace keldrun
