#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "collector/report_scanner.h"
#include "config/settings.h"
#include "metrics/warning_kinds.h"
#include "platform/platform.h"

namespace keldrun {

struct RunState;

// Below this Time2Check pause the clock is looked at more often than makes
// sense; PollPauseWarning says so, and the clock is looked at this often
// only.
inline constexpr std::uint32_t kLeastSensiblePollPauseMs = 100;

// Rounds in a row a report may keep changing before ReportKeepsChangingWarning
// says that its writer never stops.
inline constexpr int kUnsettledRoundsWarned = 3;

// The checks of the standing warnings, one for each row of
// KELDRUN_WARNING_KINDS (metrics/warning_kinds.h). Each gives the warning's
// text while it stands and empty text while it does not. What a check takes
// says when it runs: the configuration and the files (SetupWarning), the
// run's state (RoundWarning) or a collected report's notes (ReportWarning).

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

// What the run has noted in its state during the round: whether it still
// holds its lock (KeepLock; state.lock_problem), what is at the Log path
// when it is no ordinary file (state.report_not_ordinary), and how many
// rounds in a row the report kept changing (state.unsettled_rounds).
std::string LockLostWarning(const RunState& state);
std::string ReportNotOrdinaryWarning(const RunState& state);
std::string ReportKeepsChangingWarning(const RunState& state);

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
// round. With `kinds`, also says which of these kinds stand; the other
// kinds in it are left as they are.
std::string SetupWarning(const Settings& settings, FileSystem& files,
                         std::array<bool, kWarningKindCount>* kinds = nullptr);

// The checks on what the run has noted (the rows whose check takes the
// RunState), in table order, their texts joined by blanks; says in `kinds`
// which of them stand and leaves the other kinds as they are. Run after
// KeepLock and after the round's look at the Log path.
std::string RoundWarning(const RunState& state, std::array<bool, kWarningKindCount>& kinds);

// The checks of the report kinds on a collected report's notes: their texts
// joined by blanks, their keys, and in `kinds` whether each stands; the
// kinds of other sources in it are left as they are.
ReportFinding ReportWarning(const Settings& settings, const ReportNotes& notes,
                            std::array<bool, kWarningKindCount>& kinds);

}  // namespace keldrun
