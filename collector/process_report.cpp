#include "collector/process_report.h"

#include "base/append_format.h"
#include "collector/collector_metrics.h"
#include "collector/event_log.h"
#include "collector/report_scanner.h"
#include "collector/standing_warnings.h"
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

// The header line, CR LF included, of the statistics file these settings give.
std::string HeaderLine(const Settings& settings) {
  StatRecord titles = MakeRecord(settings.Feature.size(), settings.Location.size());
  BuildHeader(titles, settings.Feature, settings.Location);
  return FormatRecord(titles);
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

void PrepareRun(RunState& state, FileSystem& files) {
  state.lowered_locations.clear();
  for (const std::string& location : state.settings.Location) {
    state.lowered_locations.push_back(files.LowerLocation(location));
  }
  state.HeaderWritten = false;
}

StatRecord BuildDataRecord(std::string_view report, const Settings& settings,
                           const std::vector<std::string>& lowered_locations) {
  ReportScanner scanner(settings.Feature, lowered_locations, settings.limits.report_line_bytes);
  scanner.Add(report);
  return FinishDataRecord(scanner, settings);
}

Status AppendLines(RunState& state, FileSystem& files, std::string_view line) {
  const Settings& settings = state.settings;
  const std::string& stat_path = settings.StatisticsPath();
  const std::optional<FileStat> before = files.StatFile(stat_path, LastLink::kFollow);
  // Identity, not the path: a file moved away (rotation) or recreated at the
  // path is another file, and its first line must be a header.
  const bool header = !state.HeaderWritten || !before || before->size == 0 ||
                      !state.statistics_file || !before->SameIdentity(*state.statistics_file);
  std::string bytes = header ? HeaderLine(settings) : std::string();
  for (const std::string& waiting : state.waiting_lines) bytes += waiting;
  bytes += line;
  // One append: on failure none of it is in the file, so nothing is doubled
  // when it is tried again.
  if (Status appended = files.AppendToFile(stat_path, bytes); !appended.ok()) return appended;
  state.waiting_lines.clear();
  state.HeaderWritten = true;
  state.statistics_file = files.StatFile(stat_path, LastLink::kFollow);
  if (header) state.directory_flush_pending = true;
  return Status::Ok();
}

Status FlushStatisticsDirectory(RunState& state, Platform& platform) {
  if (!state.directory_flush_pending) return Status::Ok();
  Status flushed = platform.FlushDirectoryOf(state.settings.StatisticsPath());
  if (!flushed.ok() && flushed.failure() == Failure::kUnsupported) {
    if (!state.directory_flush_unsupported) {
      state.directory_flush_unsupported = true;
      platform.ShowStatus(
          "Das Dateisystem der Statistikdatei kann Verzeichnisse nicht sichern (fsync: " +
          flushed.message() +
          "); Keldrun verl\xC3\xA4sst sich darauf, dass es neue Dateien selbst dauerhaft "
          "anlegt.");
    }
    flushed = Status::Ok();
  }
  if (flushed.ok()) state.directory_flush_pending = false;
  return flushed;
}

bool RetryWaitingLines(RunState& state, Platform& platform) {
  if (state.waiting_lines.empty()) return false;
  const std::size_t count = state.waiting_lines.size();
  if (!AppendLines(state, platform, "").ok()) return false;
  platform.ShowStatus("Statistikdatei wieder frei: " + std::to_string(count) +
                      " wartende Zeile(n) in " + state.settings.StatisticsPath() +
                      " geschrieben.");
  // A failed flush is tried again before the next report is deleted.
  FlushStatisticsDirectory(state, platform);
  return true;
}

std::string SaveWaitingLines(RunState& state, Platform& platform) {
  if (state.waiting_lines.empty()) return std::string();
  const std::size_t count = state.waiting_lines.size();
  const std::string& stat_path = state.settings.StatisticsPath();
  if (AppendLines(state, platform, "").ok()) {
    FlushStatisticsDirectory(state, platform);
    return std::string();
  }
  // A file of its own beside the statistics file, with the header in front,
  // so that it can be read like the statistics file and added to it.
  const std::string side_path = stat_path + std::string(kWaitingFileSuffix);
  std::string bytes = HeaderLine(state.settings);
  for (const std::string& waiting : state.waiting_lines) bytes += waiting;
  const std::string lines = std::to_string(count) + " Zeile(n), die nicht in " + stat_path +
                            " geschrieben werden konnten, ";
  if (Status saved = platform.AppendToFile(side_path, bytes); !saved.ok()) {
    // The last place left is the log.
    for (const std::string& waiting : state.waiting_lines) {
      platform.ShowStatus("Nicht geschriebene Zeile: " +
                          waiting.substr(0, waiting.size() - 2));
    }
    state.waiting_lines.clear();
    return lines + "stehen im Protokoll (auch " + saved.message() + ")";
  }
  if (Status flushed = platform.FlushDirectoryOf(side_path);
      !flushed.ok() && flushed.failure() != Failure::kUnsupported) {
    platform.ShowStatus("Verzeichnis von " + side_path +
                        " kann nicht gesichert werden: " + flushed.message());
  }
  state.waiting_lines.clear();
  return lines + "stehen in " + side_path;
}

namespace {

void ShowDirectoryNotFlushed(RunState& state, Platform& platform, const Status& flushed) {
  CountFailure(state, FailureKind::kStatisticsUnwritable);
  const std::string text =
      "Verzeichnis der Statistikdatei kann nicht gesichert werden (fsync): " + flushed.message() +
      ". Die Zeile steht in der Datei; der Bericht bleibt liegen, bis das Verzeichnis gesichert "
      "ist.";
  platform.ShowStatus(text);
  LogProblem(state, platform, EventSeverity::kError, text);
}

// A report read once in full, scanned and fingerprinted on the way.
struct ScannedReport {
  StatRecord record;
  ReportNotes notes;
  Fingerprint fingerprint;
};

// Reads the report at Log[0] once, piece by piece: the scanner and the
// fingerprint take each piece, nothing keeps the report's bytes. A stop
// request ends the read between two pieces, whatever the report's size (a
// sparse file of a terabyte is an ordinary file too); the caller then sees
// StopRequested() and drops what was read.
Status ScanReport(const RunState& state, Platform& platform, ScannedReport* scanned) {
  const Settings& settings = state.settings;
  ReportScanner scanner(settings.Feature, state.lowered_locations,
                        settings.limits.report_line_bytes);
  FingerprintBuilder fingerprint;
  if (Status read = platform.ReadFileInPieces(settings.ReportPath(), LastLink::kRefuse,
                                              [&](std::string_view piece) {
                                                scanner.Add(piece);
                                                fingerprint.Add(piece);
                                                return !platform.StopRequested();
                                              });
      !read.ok()) {
    return read;
  }
  scanned->record = FinishDataRecord(scanner, settings);
  scanned->notes = scanner.Notes();
  scanned->fingerprint = fingerprint.Get();
  return Status::Ok();
}

// Says why a report that is there cannot be read: gone, or unreadable.
void ShowReadFailure(RunState& state, Platform& platform, const std::string& report_path,
                     const Status& read) {
  if (read.failure() != Failure::kNotOrdinary && !platform.FileExists(report_path)) {
    CountFailure(state, FailureKind::kReportVanished);
    const std::string text =
        "Bericht ist vor dem Lesen verschwunden, nichts erfasst: " + read.message();
    platform.ShowStatus(text);
    LogProblem(state, platform, EventSeverity::kWarning, text);
    return;
  }
  ShowReportStays(state, platform, FailureKind::kReportUnreadable, kCannotRead, read);
}

// Waits until the report has settled and reads it. Settled: its size,
// modification time and identity are the same over Limits::settle_ms
// (measured with this program's own sleep, the file compared with itself: a
// share's clock is its own) and between the start and the end of the read,
// and either it looks finished (ReportNotes::complete) or it stayed the same
// for Limits::incomplete_quiet_ms. False when the cycle ends here (stop,
// report gone or unreadable, still being written after
// Limits::max_settle_ms); the status says why.
bool ReadSettledReport(RunState& state, Platform& platform, ScannedReport* scanned) {
  const std::string& report_path = state.settings.ReportPath();
  const Limits& limits = state.settings.limits;
  // The system's word on why the report cannot be looked at.
  const auto gone = [&] {
    if (Status read = platform.ReadFileInPieces(report_path, LastLink::kRefuse,
                                                [](std::string_view) { return false; });
        !read.ok()) {
      ShowReadFailure(state, platform, report_path, read);
    }
    return false;
  };
  std::optional<FileStat> seen = platform.StatFile(report_path, LastLink::kRefuse);
  if (!seen) return gone();
  bool read = false;
  bool said_incomplete = false;
  std::uint32_t quiet = 0;
  for (std::uint32_t waited = 0; waited < limits.max_settle_ms; waited += limits.settle_ms) {
    platform.SleepMilliseconds(limits.settle_ms, SleepKind::kStoppable);
    if (platform.StopRequested()) return false;
    const std::optional<FileStat> now = platform.StatFile(report_path, LastLink::kRefuse);
    if (!now) return gone();
    if (*now != *seen) {
      seen = now;
      quiet = 0;
      read = false;
      continue;
    }
    quiet += limits.settle_ms;
    if (!read) {
      const Status status = ScanReport(state, platform, scanned);
      if (platform.StopRequested()) return false;
      if (!status.ok()) {
        ShowReadFailure(state, platform, report_path, status);
        return false;
      }
      const std::optional<FileStat> after = platform.StatFile(report_path, LastLink::kRefuse);
      if (!after) return gone();
      if (*after != *seen) {  // written to while it was read
        seen = after;
        quiet = 0;
        continue;
      }
      read = true;
    }
    if (scanned->notes.complete || quiet >= limits.incomplete_quiet_ms) return true;
    if (!said_incomplete) {
      said_incomplete = true;
      platform.ShowStatus("Bericht " + report_path +
                          " scheint noch nicht fertig (keine Zeile nach \"Users of " +
                          state.settings.Feature.back() + "\"); Keldrun erfasst ihn, sobald er " +
                          "fertig ist oder sich " + std::to_string(limits.incomplete_quiet_ms / 1000) +
                          " s lang nicht mehr \xC3\xA4ndert.");
    }
  }
  platform.ShowStatus("Bericht wird seit " + std::to_string(limits.max_settle_ms / 1000) +
                      " s immer noch geschrieben und in der n\xC3\xA4" "chsten Runde erneut "
                      "versucht: " + report_path);
  return false;
}

// After the report's line is in the statistics file (or waits for it): the
// Wait pause, then the report is deleted if it is still the one read.
// `announce` is shown before the pause, `done` (with the time) once the
// report is deleted.
void DeleteAfterWait(RunState& state, Platform& platform, const Fingerprint& fingerprint,
                     const std::string& announce, const std::string& done) {
  const Settings& settings = state.settings;
  const std::string& report_path = settings.ReportPath();
  const LocalTime collected = platform.Now();
  const std::string collected_text =
      done + " am " + DateTimeText(collected).replace(10, 1, " um ");
  platform.ShowStatus(announce + "; der Bericht wird um " +
                      ClockTextAfter(collected, settings.wait_pause_ms) + " gel\xC3\xB6scht.");

  platform.SleepMilliseconds(settings.wait_pause_ms, SleepKind::kUninterrupted);

  // Only the report that was read may go: one rewritten during the pause is
  // kept for the next round.
  // This read is not cut short by a stop request: the cycle is finished
  // first. It is bounded instead: once it has more bytes than the report
  // had, the report has been rewritten, and reading on cannot change that
  // (a report replaced during the pause by an endless one ends here).
  FingerprintBuilder now_fingerprint;
  std::uint64_t reread_bytes = 0;
  if (Status reread = platform.ReadFileInPieces(report_path, LastLink::kRefuse,
                                                [&](std::string_view piece) {
                                                  now_fingerprint.Add(piece);
                                                  reread_bytes += piece.size();
                                                  return reread_bytes <= fingerprint.size;
                                                });
      !reread.ok()) {
    if (reread.failure() != Failure::kNotOrdinary && !platform.FileExists(report_path)) {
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

// The standing warning about what the report shows; shown again only when
// its findings change.
void NoteReportFindings(RunState& state, const ScannedReport& scanned) {
  ReportFinding finding = ReportWarning(state.settings, scanned.notes, state.metrics.warnings);
  if (finding.key == state.report_warning_key) return;
  state.report_warning_key = std::move(finding.key);
  if (!finding.text.empty()) finding.text += " (Bericht " + ReportNamed(scanned.record) + ")";
  state.report_warning = std::move(finding.text);
}

}  // namespace

void ProcessReport(RunState& state, Platform& platform) {
  const Settings& settings = state.settings;
  const std::string& report_path = settings.ReportPath();
  const std::string& stat_path = settings.StatisticsPath();

  ScannedReport scanned;
  if (!ReadSettledReport(state, platform, &scanned)) return;
  const Fingerprint& fingerprint = scanned.fingerprint;

  if (state.appended_not_deleted) {
    if (*state.appended_not_deleted == fingerprint) {
      if (Status flushed = FlushStatisticsDirectory(state, platform); !flushed.ok()) {
        ShowDirectoryNotFlushed(state, platform, flushed);
      } else if (DeleteCollectedReport(state, platform, report_path, fingerprint)) {
        const std::string text = "Bereits erfasster Bericht gel\xC3\xB6scht: " + report_path;
        platform.ShowStatus(text);
        LogCollected(state, platform, text);
      }
      return;
    }
    state.appended_not_deleted.reset();  // another report in its place
  }
  NoteReportFindings(state, scanned);

  const StatRecord& record = scanned.record;
  const std::string& date = std::get<std::string>(record[RecordLayout::kDate]);
  const std::string& time = std::get<std::string>(record[RecordLayout::kTime]);
  std::string announce;
  std::string done = "Bericht " + ReportNamed(record) + " erfasst in " + stat_path;
  if (state.last_line && !(date.empty() && time.empty()) && state.last_line->date == date &&
      state.last_line->time == time) {
    // Finished after its line was written, or put there again: one report,
    // one line.
    done = "Bericht " + ReportNamed(record) + " gel\xC3\xB6scht, seine Zeile stand schon in " +
           stat_path;
    announce = "Bericht " + ReportNamed(record) + " ist schon in " + stat_path +
                     (state.last_line->fingerprint == fingerprint
                          ? std::string()
                          : " (er hat sich seitdem ge\xC3\xA4ndert)") +
                     "; keine zweite Zeile";
  } else {
    const std::string line = FormatRecord(record);
    if (Status appended = AppendLines(state, platform, line); appended.ok()) {
      announce = "Zeile f\xC3\xBCr den Bericht " + ReportNamed(record) + " steht in " + stat_path;
    } else if (appended.failure() == Failure::kHeld &&
               state.waiting_lines.size() < settings.limits.waiting_lines) {
      state.waiting_lines.push_back(line);
      done = "Bericht " + ReportNamed(record) + " erfasst, seine Zeile wartet auf " + stat_path;
      announce = "Statistikdatei ist von einem anderen Programm belegt (" +
                       appended.message() + "). Die Zeile f\xC3\xBCr den Bericht " +
                       ReportNamed(record) + " wartet mit " +
                       std::to_string(state.waiting_lines.size() - 1) +
                       " anderen und wird geschrieben, sobald die Datei frei ist";
    } else {
      ShowReportStays(state, platform, FailureKind::kStatisticsUnwritable, kCannotWrite,
                      appended.failure() == Failure::kHeld
                          ? Status::Error(appended.message() + "; schon " +
                                          std::to_string(state.waiting_lines.size()) +
                                          " Zeilen warten")
                          : appended);
      return;
    }
    state.last_line = RunState::LastLine{date, time, fingerprint};
    state.last_collected = platform.Now();
    NoteCollected(state, record, *state.last_collected);
  }
  if (Status flushed = FlushStatisticsDirectory(state, platform); !flushed.ok()) {
    state.appended_not_deleted = fingerprint;
    ShowDirectoryNotFlushed(state, platform, flushed);
    return;
  }
  DeleteAfterWait(state, platform, fingerprint, announce, done);
}

}  // namespace keldrun
