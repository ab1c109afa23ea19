#include "collector/process_report.h"

#include <algorithm>

#include "base/append_format.h"
#include "collector/collector_metrics.h"
#include "collector/event_log.h"
#include "collector/report_scanner.h"
#include "collector/standing_warnings.h"
#include "platform/status_window.h"

namespace keldrun {
namespace {

// Where the line of the report collected last is, said as "in <file>": the
// statistics file, the file a rotation made of it since, or among the lines
// waiting for it.
std::string WhereLastLineIs(RunState& state, Platform& platform) {
  const std::string& stat_path = state.settings.StatisticsPath();
  const std::optional<FileStat>& file = state.last_line->file;
  if (!file) return "unter den Zeilen, die auf " + stat_path + " warten";
  const std::optional<FileStat> now = platform.StatFile(stat_path, LastLink::kFollow);
  if (now && now->SameIdentity(*file)) return "in " + stat_path;
  if (std::string moved = platform.FileBeside(stat_path, *file); !moved.empty()) {
    return "in " + moved;
  }
  return "in einer fr\xC3\xBCheren Statistikdatei (" + stat_path + " ist seitdem eine andere)";
}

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
  // The last report's line, if it waited, is in now.
  if (state.last_line && !state.last_line->file) state.last_line->file = state.statistics_file;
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
  // Size, time and identity of the file read, the same before and after.
  FileStat stat;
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
// and either it looks finished (ReportNotes::complete) or
// Limits::max_settle_ms leaves no time for another look. False when the
// cycle ends here (stop, report gone or unreadable, still being written at
// the last look); the status says why.
bool ReadSettledReport(RunState& state, Platform& platform, ScannedReport* scanned) {
  const std::string& report_path = state.settings.ReportPath();
  const Limits& limits = state.settings.limits;
  // The system's word on why the report cannot be looked at.
  const auto gone = [&] {
    state.unsettled_rounds = 0;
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
  const std::int64_t first_look = platform.MonotonicMilliseconds();
  while (true) {
    platform.SleepMilliseconds(limits.settle_ms, SleepKind::kStoppable);
    if (platform.StopRequested()) return false;
    const std::optional<FileStat> now = platform.StatFile(report_path, LastLink::kRefuse);
    if (!now) return gone();
    const bool last_look =
        platform.MonotonicMilliseconds() - first_look + limits.settle_ms > limits.max_settle_ms;
    if (*now != *seen) {
      seen = now;
      read = false;
      if (last_look) break;
      continue;
    }
    if (!read) {
      const Status status = ScanReport(state, platform, scanned);
      if (platform.StopRequested()) return false;
      if (!status.ok()) {
        state.unsettled_rounds = 0;
        ShowReadFailure(state, platform, report_path, status);
        return false;
      }
      const std::optional<FileStat> after = platform.StatFile(report_path, LastLink::kRefuse);
      if (!after) return gone();
      if (*after != *seen) {  // written to while it was read
        seen = after;
        if (last_look) break;
        continue;
      }
      read = true;
    }
    // One that does not look finished gets the whole time: a writer that
    // pauses between two parts still gives the complete figures.
    if (scanned->notes.complete || last_look) {
      state.unsettled_rounds = 0;
      scanned->stat = *seen;
      return true;
    }
    if (!said_incomplete) {
      said_incomplete = true;
      platform.ShowStatus("Bericht " + report_path +
                          " scheint noch nicht fertig (keine Zeile nach \"Users of " +
                          state.settings.Feature.back() + "\"); Keldrun erfasst ihn, sobald er " +
                          "fertig ist, sonst " + std::to_string(limits.max_settle_ms / 1000) +
                          " s nach dem ersten Blick so, wie er dann ist.");
    }
  }
  ++state.unsettled_rounds;
  platform.ShowStatus("Bericht wird seit " + std::to_string(limits.max_settle_ms / 1000) +
                      " s immer noch geschrieben und in der n\xC3\xA4" "chsten Runde erneut "
                      "versucht: " + report_path);
  return false;
}

// Sleeps the Wait pause. Ends it early when a stop is requested or the run
// loses its lock to another Keldrun (which would otherwise collect the same
// report again), and then says so at once.
void SleepWaitPause(RunState& state, Platform& platform, const std::string& deleted_at) {
  // With a lock, in slices of Limits::settle_ms, each followed by a look at the lock
  // file: a removed one is taken again within a second; one a second Keldrun
  // has taken ends the pause, so that the report it would collect again is
  // gone before that Keldrun's first round has settled it.
  std::uint32_t left = state.settings.wait_pause_ms;
  while (left > 0 && !platform.StopRequested()) {
    const std::uint32_t slice = state.lock_path.empty() ? left : std::min(left, state.settings.limits.settle_ms);
    platform.SleepMilliseconds(slice, SleepKind::kStoppable);
    if (platform.StopRequested()) break;
    left -= slice;
    if (!KeepLock(state, platform)) {
      platform.ShowStatus("Die Sperre der Statistikdatei ist verloren; der Bericht ist erfasst "
                          "und wird deshalb jetzt gel\xC3\xB6scht, wenn er unver\xC3\xA4ndert "
                          "ist, statt um " + deleted_at + ".");
      return;
    }
  }
  if (left == 0 || !platform.StopRequested()) return;
  // A report whose line is written may go early, when unchanged: the Wait
  // pause only gives others time to look at it.
  platform.ShowStatus("Beenden angefordert (" + platform.StopReason() +
                      "): der Bericht ist erfasst und wird deshalb jetzt gel\xC3\xB6scht, wenn "
                      "er unver\xC3\xA4ndert ist, statt um " + deleted_at + ".");
}

// After the report's line is in the statistics file (or waits for it): the
// Wait pause, then the report is deleted if it is still the one read.
// `announce` is shown before the pause, `done` (with the time) once the
// report is deleted.
void DeleteAfterWait(RunState& state, Platform& platform, const ScannedReport& scanned,
                     const std::string& announce, const std::string& done) {
  const Settings& settings = state.settings;
  const std::string& report_path = settings.ReportPath();
  const Fingerprint& fingerprint = scanned.fingerprint;
  const LocalTime collected = platform.Now();
  const std::string collected_text =
      done + " am " + DateTimeText(collected).replace(10, 1, " um ");
  const std::string deleted_at = ClockTextAfter(collected, settings.wait_pause_ms);
  platform.ShowStatus(announce + "; der Bericht wird um " + deleted_at + " gel\xC3\xB6scht.");

  SleepWaitPause(state, platform, deleted_at);

  // Only the report that was read may go: one rewritten during the pause is
  // kept for the next round.
  // This read is bounded: once it has more bytes than the report had, the
  // report has been rewritten, and reading on cannot change that (a report
  // replaced during the pause by an endless one ends here). A stop lets it
  // go on for kReadAfterStopMs; a read that needs longer (a report of many
  // gigabytes) ends there, and the report's size, modification time and
  // identity, unchanged since it was read, then tell that it is the same.
  FingerprintBuilder now_fingerprint;
  std::uint64_t reread_bytes = 0;
  std::optional<std::int64_t> stop_seen_ms;
  bool cut_short = false;
  if (Status reread = platform.ReadFileInPieces(
          report_path, LastLink::kRefuse,
          [&](std::string_view piece) {
            now_fingerprint.Add(piece);
            reread_bytes += piece.size();
            if (reread_bytes > fingerprint.size) return false;
            if (!platform.StopRequested()) return true;
            const std::int64_t now = platform.MonotonicMilliseconds();
            if (!stop_seen_ms) stop_seen_ms = now;
            cut_short = now - *stop_seen_ms >= kReadAfterStopMs;
            return !cut_short;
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
  const bool unchanged =
      cut_short ? platform.StatFile(report_path, LastLink::kRefuse) == scanned.stat
                : now_fingerprint.Get() == fingerprint;
  if (!unchanged) {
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
  // Reports without a timestamp have nothing to tell them apart: each gets
  // its line. The cells are cleaned, so no LF can blur date and time.
  const bool timed = !(date.empty() && time.empty());
  const Fingerprint time_key = FingerprintOf(date + '\n' + time);
  if (timed && std::find(state.written_times.begin(), state.written_times.end(), time_key) !=
                   state.written_times.end()) {
    // Finished after its line was written, or put there again, also after
    // newer ones: one date and time, one line. Only the last line's file is
    // followed across a rotation; an older one is named by the path it went to.
    const bool last = state.last_line && state.last_line->date == date &&
                      state.last_line->time == time;
    const std::string where = last ? WhereLastLineIs(state, platform) : "in " + stat_path;
    done = "Bericht " + ReportNamed(record) + " gel\xC3\xB6scht, seine Zeile stand schon " +
           where;
    announce = "Bericht " + ReportNamed(record) + " ist schon " + where +
               (!last ? " (vor der Zeile eines neueren Berichts)"
                : state.last_line->fingerprint == fingerprint
                    ? std::string()
                    : " (er hat sich seitdem ge\xC3\xA4ndert)") +
               "; keine zweite Zeile";
  } else {
    // Since the round began another Keldrun may have taken the lock file
    // (one removed, then a second start): then the report is its to collect.
    if (!KeepLock(state, platform)) return;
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
    state.last_line = RunState::LastLine{
        date, time, fingerprint, state.waiting_lines.empty() ? state.statistics_file : std::nullopt};
    if (timed) {
      if (state.written_times.size() == kRememberedLines) state.written_times.pop_front();
      state.written_times.push_back(time_key);
    }
    state.last_collected = platform.Now();
    NoteCollected(state, record, *state.last_collected);
  }
  if (Status flushed = FlushStatisticsDirectory(state, platform); !flushed.ok()) {
    state.appended_not_deleted = fingerprint;
    ShowDirectoryNotFlushed(state, platform, flushed);
    return;
  }
  DeleteAfterWait(state, platform, scanned, announce, done);
}

bool KeepLock(RunState& state, Platform& platform) {
  if (state.lock_path.empty()) return true;
  const std::string& stat_path = state.settings.StatisticsPath();
  const std::string lock_path = platform.ResolvePath(stat_path) + ".lock";
  // The lock locks the file it was taken on (an flock, an open handle): a
  // file put at the name since is not locked by it. The file stays open
  // while locked, so its identity is not given to another file meanwhile.
  if (state.lock && lock_path == state.lock_path && state.lock_file) {
    const std::optional<FileStat> now = platform.StatFile(lock_path, LastLink::kRefuse);
    if (now && now->SameIdentity(*state.lock_file)) return true;
  }
  const std::string old_path = state.lock_path;
  const bool was_held = state.lock != nullptr;
  std::unique_ptr<FileLock> lock;
  const Status locked = platform.LockFile(stat_path, &lock);
  if (!locked.ok()) {
    // What the old lock locks nobody finds any more.
    state.lock.reset();
    std::string problem =
        (was_held ? "Die Sperrdatei " + old_path +
                        " wurde entfernt oder ersetzt und kann nicht wieder gesperrt werden: "
                  : std::string("Die Statistikdatei kann nicht wieder gesperrt werden: ")) +
        locked.message() +
        ". Bis das behoben ist, erfasst Keldrun nichts, damit nicht zwei Keldrun dieselbe "
        "Statistikdatei schreiben.";
    if (was_held || state.lock_problem.empty()) {
      platform.ShowStatus(problem);
      LogProblem(state, platform, EventSeverity::kError, problem);
      state.lock_problem = std::move(problem);
    }
    return false;
  }
  const bool was_lost = !state.lock_problem.empty();
  state.lock = std::move(lock);
  state.lock_path = lock_path;
  state.lock_file = platform.StatFile(lock_path, LastLink::kRefuse);
  state.lock_problem.clear();
  const std::string text =
      was_lost ? "Die Statistikdatei ist wieder gesperrt: " + lock_path + ". Keldrun erfasst wieder."
      : lock_path == old_path
          ? "Die Sperrdatei " + lock_path +
                " wurde entfernt oder ersetzt; Keldrun hat sie neu angelegt und gesperrt."
          : "Stat f\xC3\xBChrt jetzt zu einer anderen Datei; Keldrun hat deren Sperrdatei " +
                lock_path + " gesperrt.";
  platform.ShowStatus(text);
  platform.LogEvent(EventSeverity::kWarning, text);
  return true;
}

}  // namespace keldrun
