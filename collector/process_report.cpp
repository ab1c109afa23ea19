#include "collector/process_report.h"

#include "collector/report_scanner.h"

namespace keldrun {
namespace {

// Shows a failure that leaves the report in place for the next round.
void ShowReportStays(Platform& platform, std::string_view what, const Status& failure) {
  platform.ShowStatus(std::string(what)
                          .append(failure.message())
                          .append(". Der Bericht bleibt liegen und wird in der n\xC3\xA4"
                                  "chsten Runde erneut versucht."));
}

constexpr std::string_view kCannotRead = "Bericht kann nicht gelesen werden: ";
constexpr std::string_view kCannotWrite = "Statistikdatei kann nicht geschrieben werden: ";

// Deletes the report whose line has been appended. On failure remembers its
// bytes so that an unchanged report is not appended a second time.
bool DeleteCollectedReport(RunState& state, Platform& platform, const std::string& reportPath,
                           std::string&& bytes) {
  if (Status removed = platform.RemoveFile(reportPath); !removed.ok()) {
    platform.ShowStatus("Bericht kann nicht gel\xC3\xB6scht werden: " + removed.message() +
                        ". Seine Zeile steht in der Statistik und wird nicht noch einmal "
                        "geschrieben, solange der Bericht unver\xC3\xA4ndert bleibt.");
    state.appendedNotDeleted = std::move(bytes);
    return false;
  }
  state.appendedNotDeleted.reset();
  return true;
}

// Bytes that would end a line for common readers (CR, LF) or split a column
// (';') are replaced by '_' in a text cell; every other byte, NUL included,
// is kept as the report has it.
void CleanReportCell(Cell& cell) {
  if (auto* text = std::get_if<std::string>(&cell)) {
    for (char& c : *text) {
      if (c == ';' || c == '\r' || c == '\n') c = '_';
    }
  }
}

}  // namespace

StatRecord BuildDataRecord(RunState& state, std::string_view report,
                           const std::vector<std::string>& loweredLocations) {
  StatRecord record = MakeRecord(state.FeatureCount, state.LocationCount);

  ReadReportTimestamp(report, kTimestampMarker, state.ReportDate, state.ReportTime);
  record[0] = std::move(state.ReportDate);
  record[1] = std::move(state.ReportTime);
  state.ReportDate.clear();
  state.ReportTime.clear();

  CountFeatureUsers(report, state.settings.Feature, record, state.FeatureCount, state.LocationCount,
                    loweredLocations);
  // Date, time, Total and In-Use are copied from the report; whatever it
  // holds, they must not break the line or shift its columns.
  CleanReportCell(record[0]);
  CleanReportCell(record[1]);
  for (std::size_t b = 2; b + 1 < record.size(); b += 3 + state.LocationCount) {
    CleanReportCell(record[b + 1]);
    CleanReportCell(record[b + 2]);
  }
  return record;
}

void ProcessReport(RunState& state, Platform& platform) {
  const Settings& settings = state.settings;
  const std::string& reportPath = settings.Log.front();
  const std::string& statPath = settings.Stat.front();

  // A report already appended but not deleted is compared in place rather
  // than read next to its remembered copy, so a cycle never holds two copies.
  if (state.appendedNotDeleted) {
    bool same = false;
    if (Status compared = platform.CompareFile(reportPath, *state.appendedNotDeleted, &same);
        !compared.ok()) {
      ShowReportStays(platform, kCannotRead, compared);
      return;
    }
    std::string remembered = std::move(*state.appendedNotDeleted);
    state.appendedNotDeleted.reset();
    if (same) {
      if (DeleteCollectedReport(state, platform, reportPath, std::move(remembered))) {
        platform.ShowStatus("Bereits erfasster Bericht gel\xC3\xB6scht: " + reportPath);
      }
      return;
    }
  }

  std::string bytes;
  if (Status read = platform.ReadFile(reportPath, &bytes); !read.ok()) {
    ShowReportStays(platform, kCannotRead, read);
    return;
  }

  if (!state.HeaderWritten) {
    state.FeatureCount = settings.Feature.size();
    state.LocationCount = settings.Location.size();
    StatRecord header = MakeRecord(state.FeatureCount, state.LocationCount);
    BuildHeader(header, settings.Feature, settings.Location);
    if (Status appended = AppendRecord(platform, statPath, header); !appended.ok()) {
      ShowReportStays(platform, kCannotWrite, appended);
      return;
    }
    state.HeaderWritten = true;
  }

  std::vector<std::string> loweredLocations;
  for (const std::string& location : settings.Location) {
    loweredLocations.push_back(platform.LowerLocation(location));
  }
  const StatRecord record = BuildDataRecord(state, bytes, loweredLocations);
  if (Status appended = AppendRecord(platform, statPath, record); !appended.ok()) {
    ShowReportStays(platform, kCannotWrite, appended);
    return;
  }

  platform.SleepMilliseconds(settings.waitPauseMs, SleepKind::kUninterrupted);

  // Only the report that was read may go: one rewritten during the pause is
  // kept for the next round. Compared in place, not read a second time.
  bool unchanged = false;
  if (Status reread = platform.CompareFile(reportPath, bytes, &unchanged); !reread.ok()) {
    platform.ShowStatus("Bericht nach der Wartezeit nicht mehr lesbar, nichts gel\xC3\xB6scht: " +
                        reread.message());
    return;
  }
  if (!unchanged) {
    platform.ShowStatus(
        "Bericht wurde w\xC3\xA4hrend der Wartezeit neu geschrieben und bleibt "
        "f\xC3\xBCr die n\xC3\xA4"
        "chste Runde liegen: " +
        reportPath);
    return;
  }
  const std::string& date = std::get<std::string>(record[0]);
  const std::string& time = std::get<std::string>(record[1]);
  if (DeleteCollectedReport(state, platform, reportPath, std::move(bytes))) {
    platform.ShowStatus("Bericht vom " +
                        (date.empty() && time.empty() ? "(ohne Zeitstempel)" : date + " " + time) +
                        " erfasst in " + statPath);
  }
}

}  // namespace keldrun
