#include "collector/process_report.h"

#include "base/append_format.h"
#include "collector/append_record.h"
#include "collector/collector_metrics.h"
#include "collector/event_log.h"
#include "collector/report_scanner.h"
#include "platform/status_window.h"

namespace keldrun {
namespace {

// Counts, shows and logs a failure that leaves the report in place for the
// next round.
void ShowReportStays(RunState& state, Platform& platform, FailureKind kind,
                     std::string_view what, const Status& failure) {
  CountFailure(state, kind);
  const std::string text = std::string(what)
                               .append(failure.message())
                               .append(". Der Bericht bleibt liegen und wird in der n\xC3\xA4"
                                       "chsten Runde erneut versucht.");
  platform.ShowStatus(text);
  LogProblem(state, platform, EventSeverity::kError, text);
}

constexpr std::string_view kCannotRead = "Bericht kann nicht gelesen werden: ";
constexpr std::string_view kCannotWrite = "Statistikdatei kann nicht geschrieben werden: ";
constexpr std::string_view kNotAppendedAgain =
    ". Seine Zeile steht in der Statistik und wird nicht noch einmal geschrieben, solange der "
    "Bericht unver\xC3\xA4ndert bleibt.";

// Deletes the report whose line has been appended. On failure remembers its
// fingerprint so that an unchanged report is not appended a second time.
bool DeleteCollectedReport(RunState& state, Platform& platform, const std::string& report_path,
                           const Fingerprint& fingerprint) {
  if (Status removed = platform.RemoveFile(report_path); !removed.ok()) {
    CountFailure(state, FailureKind::kReportNotDeleted);
    const std::string text = "Bericht kann nicht gel\xC3\xB6scht werden: " + removed.message() +
                             std::string(kNotAppendedAgain);
    platform.ShowStatus(text);
    LogProblem(state, platform, EventSeverity::kError, text);
    state.appended_not_deleted = fingerprint;
    return false;
  }
  state.appended_not_deleted.reset();
  return true;
}

// "hh:mm:ss" of `time` plus `milliseconds`, rounded up to the second.
std::string ClockTextAfter(const LocalTime& time, std::uint32_t milliseconds) {
  const std::int64_t seconds =
      (time.hour * 3600LL + time.minute * 60LL + time.second + (milliseconds + 999) / 1000) % 86400;
  std::string text;
  AppendF(text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
          static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

// "vom <date> <time>" of a record, or that the report has no timestamp.
std::string ReportNamed(const StatRecord& record) {
  const std::string& date = std::get<std::string>(record[RecordLayout::kDate]);
  const std::string& time = std::get<std::string>(record[RecordLayout::kTime]);
  return date.empty() && time.empty() ? "(ohne Zeitstempel)" : "vom " + date + " " + time;
}

// The record of a scanned report, its cells copied from the report cleaned.
StatRecord FinishDataRecord(ReportScanner& scanner, const Settings& settings) {
  StatRecord record = scanner.Finish();
  CleanReportCells(record, RecordLayout(settings.Feature.size(), settings.Location.size()));
  return record;
}

}  // namespace

void CountFailure(RunState& state, FailureKind kind) {
  ++state.metrics.failures[static_cast<std::size_t>(kind)];
}

void PrepareRun(RunState& state, Platform& platform) {
  state.lowered_locations.clear();
  for (const std::string& location : state.settings.Location) {
    state.lowered_locations.push_back(platform.LowerLocation(location));
  }
  state.HeaderWritten = false;
}

StatRecord BuildDataRecord(std::string_view report, const Settings& settings,
                           const std::vector<std::string>& lowered_locations) {
  ReportScanner scanner(settings.Feature, lowered_locations);
  scanner.Add(report);
  return FinishDataRecord(scanner, settings);
}

void ProcessReport(RunState& state, Platform& platform) {
  const Settings& settings = state.settings;
  const std::string& report_path = settings.ReportPath();
  const std::string& stat_path = settings.StatisticsPath();

  // One read, piece by piece: the scanner and the fingerprint take each
  // piece, nothing keeps the report's bytes.
  ReportScanner scanner(settings.Feature, state.lowered_locations);
  FingerprintBuilder read_fingerprint;
  if (Status read = platform.ReadFileInPieces(report_path,
                                              [&](std::string_view piece) {
                                                scanner.Add(piece);
                                                read_fingerprint.Add(piece);
                                                return true;
                                              });
      !read.ok()) {
    if (!platform.FileExists(report_path)) {
      CountFailure(state, FailureKind::kReportVanished);
      const std::string text =
          "Bericht ist vor dem Lesen verschwunden, nichts erfasst: " + read.message();
      platform.ShowStatus(text);
      LogProblem(state, platform, EventSeverity::kWarning, text);
      return;
    }
    ShowReportStays(state, platform, FailureKind::kReportUnreadable, kCannotRead, read);
    return;
  }
  const Fingerprint fingerprint = read_fingerprint.Get();

  if (state.appended_not_deleted) {
    if (*state.appended_not_deleted == fingerprint) {
      if (DeleteCollectedReport(state, platform, report_path, fingerprint)) {
        const std::string text = "Bereits erfasster Bericht gel\xC3\xB6scht: " + report_path;
        platform.ShowStatus(text);
        LogCollected(state, platform, text);
      }
      return;
    }
    state.appended_not_deleted.reset();  // another report in its place
  }

  if (!state.HeaderWritten) {
    StatRecord header = MakeRecord(settings.Feature.size(), settings.Location.size());
    BuildHeader(header, settings.Feature, settings.Location);
    if (Status appended = AppendRecord(platform, stat_path, header); !appended.ok()) {
      ShowReportStays(state, platform, FailureKind::kStatisticsUnwritable, kCannotWrite, appended);
      return;
    }
    // The header may have created the file: its directory entry must be on
    // disk before any report is deleted.
    if (Status flushed = platform.FlushDirectoryOf(stat_path); !flushed.ok()) {
      ShowReportStays(state, platform, FailureKind::kStatisticsUnwritable, kCannotWrite, flushed);
      return;
    }
    state.HeaderWritten = true;
  }

  const StatRecord record = FinishDataRecord(scanner, settings);
  if (Status appended = AppendRecord(platform, stat_path, record); !appended.ok()) {
    ShowReportStays(state, platform, FailureKind::kStatisticsUnwritable, kCannotWrite, appended);
    return;
  }
  const LocalTime collected = platform.Now();
  state.last_collected = collected;
  NoteCollected(state, record, collected);
  const std::string collected_text = "Bericht " + ReportNamed(record) + " erfasst in " + stat_path +
                                     " am " + DateTimeText(collected).replace(10, 1, " um ");
  platform.ShowStatus("Zeile f\xC3\xBCr den Bericht " + ReportNamed(record) + " steht in " +
                      stat_path + "; der Bericht wird um " +
                      ClockTextAfter(collected, settings.wait_pause_ms) + " gel\xC3\xB6scht.");

  platform.SleepMilliseconds(settings.wait_pause_ms, SleepKind::kUninterrupted);

  // Only the report that was read may go: one rewritten during the pause is
  // kept for the next round.
  FingerprintBuilder now_fingerprint;
  if (Status reread = platform.ReadFileInPieces(report_path,
                                                [&](std::string_view piece) {
                                                  now_fingerprint.Add(piece);
                                                  return true;
                                                });
      !reread.ok()) {
    if (!platform.FileExists(report_path)) {
      const std::string text =
          collected_text + "; der Bericht war nach der Wartezeit schon entfernt.";
      platform.ShowStatus(text);
      LogCollected(state, platform, text);
      return;
    }
    state.appended_not_deleted = fingerprint;
    CountFailure(state, FailureKind::kReportNotDeleted);
    const std::string text = "Bericht nach der Wartezeit nicht lesbar, nichts gel\xC3\xB6scht: " +
                             reread.message() + std::string(kNotAppendedAgain);
    platform.ShowStatus(text);
    LogProblem(state, platform, EventSeverity::kError, text);
    return;
  }
  if (now_fingerprint.Get() != fingerprint) {
    const std::string text =
        "Bericht wurde w\xC3\xA4hrend der Wartezeit neu geschrieben und bleibt "
        "f\xC3\xBCr die n\xC3\xA4"
        "chste Runde liegen: " +
        report_path;
    platform.ShowStatus(text);
    LogProblem(state, platform, EventSeverity::kWarning, text);
    return;
  }
  if (DeleteCollectedReport(state, platform, report_path, fingerprint)) {
    platform.ShowStatus(collected_text);
    LogCollected(state, platform, collected_text);
  }
}

}  // namespace keldrun
