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
bool DeleteCollectedReport(RunState& state, Platform& platform, const std::string& report_path,
                           std::string&& bytes) {
  if (Status removed = platform.RemoveFile(report_path); !removed.ok()) {
    platform.ShowStatus("Bericht kann nicht gel\xC3\xB6scht werden: " + removed.message() +
                        ". Seine Zeile steht in der Statistik und wird nicht noch einmal "
                        "geschrieben, solange der Bericht unver\xC3\xA4ndert bleibt.");
    state.appended_not_deleted = std::move(bytes);
    return false;
  }
  state.appended_not_deleted.reset();
  return true;
}

}  // namespace

void PrepareRun(RunState& state, Platform& platform) {
  state.lowered_locations.clear();
  for (const std::string& location : state.settings.Location) {
    state.lowered_locations.push_back(platform.LowerLocation(location));
  }
  state.HeaderWritten = false;
}

StatRecord BuildDataRecord(std::string_view report, const Settings& settings,
                           const std::vector<std::string>& lowered_locations) {
  const RecordLayout layout(settings.Feature.size(), settings.Location.size());
  StatRecord record = MakeRecord(layout.FeatureCount(), layout.LocationCount());
  std::string date, time;
  ReadReportTimestamp(report, kTimestampMarker, date, time);
  record[RecordLayout::kDate] = std::move(date);
  record[RecordLayout::kTime] = std::move(time);
  CountFeatureUsers(report, settings.Feature, lowered_locations, record);
  CleanReportCells(record, layout);
  return record;
}

void ProcessReport(RunState& state, Platform& platform) {
  const Settings& settings = state.settings;
  const std::string& report_path = settings.Log.front();
  const std::string& stat_path = settings.Stat.front();

  // A report already appended but not deleted is compared in place rather
  // than read next to its remembered copy, so a cycle never holds two copies.
  if (state.appended_not_deleted) {
    bool same = false;
    if (Status compared = platform.CompareFile(report_path, *state.appended_not_deleted, &same);
        !compared.ok()) {
      ShowReportStays(platform, kCannotRead, compared);
      return;
    }
    std::string remembered = std::move(*state.appended_not_deleted);
    state.appended_not_deleted.reset();
    if (same) {
      if (DeleteCollectedReport(state, platform, report_path, std::move(remembered))) {
        platform.ShowStatus("Bereits erfasster Bericht gel\xC3\xB6scht: " + report_path);
      }
      return;
    }
  }

  std::string bytes;
  if (Status read = platform.ReadFile(report_path, &bytes); !read.ok()) {
    ShowReportStays(platform, kCannotRead, read);
    return;
  }

  if (!state.HeaderWritten) {
    StatRecord header = MakeRecord(settings.Feature.size(), settings.Location.size());
    BuildHeader(header, settings.Feature, settings.Location);
    if (Status appended = AppendRecord(platform, stat_path, header); !appended.ok()) {
      ShowReportStays(platform, kCannotWrite, appended);
      return;
    }
    state.HeaderWritten = true;
  }

  const StatRecord record = BuildDataRecord(bytes, settings, state.lowered_locations);
  if (Status appended = AppendRecord(platform, stat_path, record); !appended.ok()) {
    ShowReportStays(platform, kCannotWrite, appended);
    return;
  }

  platform.SleepMilliseconds(settings.waitPauseMs, SleepKind::kUninterrupted);

  // Only the report that was read may go: one rewritten during the pause is
  // kept for the next round. Compared in place, not read a second time.
  bool unchanged = false;
  if (Status reread = platform.CompareFile(report_path, bytes, &unchanged); !reread.ok()) {
    platform.ShowStatus("Bericht nach der Wartezeit nicht mehr lesbar, nichts gel\xC3\xB6scht: " +
                        reread.message());
    return;
  }
  if (!unchanged) {
    platform.ShowStatus(
        "Bericht wurde w\xC3\xA4hrend der Wartezeit neu geschrieben und bleibt "
        "f\xC3\xBCr die n\xC3\xA4"
        "chste Runde liegen: " +
        report_path);
    return;
  }
  const std::string& date = std::get<std::string>(record[RecordLayout::kDate]);
  const std::string& time = std::get<std::string>(record[RecordLayout::kTime]);
  if (DeleteCollectedReport(state, platform, report_path, std::move(bytes))) {
    platform.ShowStatus("Bericht vom " +
                        (date.empty() && time.empty() ? "(ohne Zeitstempel)" : date + " " + time) +
                        " erfasst in " + stat_path);
  }
}

}  // namespace keldrun
