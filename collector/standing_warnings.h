#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "collector/report_scanner.h"
#include "config/settings.h"
#include "metrics/warning_kinds.h"
#include "platform/platform.h"

namespace keldrun {

// Below this Time2Check pause the clock is looked at more often than makes
// sense; PollPauseWarning says so.
inline constexpr std::uint32_t kLeastSensiblePollPauseMs = 100;

// The checks of the standing warnings, one for each row of
// KELDRUN_WARNING_KINDS (metrics/warning_kinds.h). Each gives the warning's
// text while it stands and empty text while it does not.

// Setup: checked every round, before a report is looked for.
std::string OneFeatureWarning(const Settings& settings, FileSystem& files);
std::string ReportDirectoryWarning(const Settings& settings, FileSystem& files);
std::string StatisticsDirectoryWarning(const Settings& settings, FileSystem& files);
std::string PathEndsInBlankWarning(const Settings& settings, FileSystem& files);
std::string PollPauseWarning(const Settings& settings, FileSystem& files);
// Log and Stat name one file (a link put at either path, or a directory
// replaced by a link, can make them one at any time): nothing is collected
// while this stands.
std::string ReportIsStatisticsWarning(const Settings& settings, FileSystem& files);

// What a collected report shows. `key` names the findings without their
// counts: the warning is shown again only when the key changes.
struct ReportFinding {
  std::string text, key;
};
ReportFinding ReportMiscountsWarning(const Settings& settings, const ReportNotes& notes);

// What is wrong with the setup that does not stop Keldrun but keeps it from
// collecting or makes it work for nothing: the checks of the setup kinds in
// table order, their texts joined by blanks; empty when nothing is. A
// directory may appear later, so these are warnings, checked again every
// round. With `kinds`, also says which of the setup kinds stand; the kinds
// of other sources in it are left as they are.
std::string SetupWarning(const Settings& settings, FileSystem& files,
                         std::array<bool, kWarningKindCount>* kinds = nullptr);

// The checks of the report kinds on a collected report's notes: their texts
// joined by blanks, their keys, and in `kinds` whether each stands; the
// kinds of other sources in it are left as they are.
ReportFinding ReportWarning(const Settings& settings, const ReportNotes& notes,
                            std::array<bool, kWarningKindCount>& kinds);

}  // namespace keldrun
