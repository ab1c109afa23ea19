/*
 * Runs the standing-warning checks that KELDRUN_WARNING_KINDS lists. Each row becomes a
 * WarningCheck holding one function pointer, chosen by its source: setup, report or round.
 * SetupWarning, RoundWarning and ReportWarning each walk kWarningChecks in table order and run
 * only the rows of their own kind. For each row they record in the caller's array whether that
 * kind fired, and join the non-empty texts with single blanks. Every check returns empty text when
 * it has nothing to say.
 */
#include "collector/standing_warnings.h"

#include <algorithm>

#include "collector/run_state.h"

namespace keldrun {
namespace {

// Taken verbatim, a blank at the end is part of the name: such a report
// never turns up, and nothing else would say why.
bool EndsInBlank(const std::string& path) { return path.back() == ' ' || path.back() == '\t'; }

// Appends text with one separating blank and ignores empty text, so the result has no leading or
// doubled blanks: "" then "A" gives "A", then "B" gives "A B".
void Join(std::string& texts, const std::string& text) {
  if (text.empty()) return;
  if (!texts.empty()) texts += ' ';
  texts += text;
}

using SetupCheck = std::string (*)(const Settings&, FileSystem&);
using ReportCheck = ReportFinding (*)(const Settings&, const ReportNotes&);
using RoundCheck = std::string (*)(const RunState&);

// One row of KELDRUN_WARNING_KINDS as the collector runs it: its check, the
// others null.
struct WarningCheck {
  WarningKind kind;
  // MakeCheck sets exactly one of the three pointers; the runners pick their rows by which pointer
  // is non-null.
  SetupCheck setup = nullptr;
  ReportCheck report = nullptr;
  RoundCheck round = nullptr;
};

// The overload is chosen by the check's pointer type, and the static_assert rejects at compile
// time a row whose declared source disagrees with its check's signature.
template <WarningSource source>
constexpr WarningCheck MakeCheck(WarningKind kind, SetupCheck check) {
  static_assert(source == WarningSource::kSetup, "a setup check in a row of another source");
  return {kind, check, nullptr, nullptr};
}
template <WarningSource source>
constexpr WarningCheck MakeCheck(WarningKind kind, ReportCheck check) {
  static_assert(source == WarningSource::kReport, "a report check in a row of another source");
  return {kind, nullptr, check, nullptr};
}
// What the run noted may be about the setup or about the report.
template <WarningSource>
constexpr WarningCheck MakeCheck(WarningKind kind, RoundCheck check) {
  // Round checks accept any source, so there is no static_assert here.
  return {kind, nullptr, nullptr, check};
}

// One row per KELDRUN_WARNING_KINDS entry, in table order; that order is the order in which texts
// appear in each joined warning.
constexpr WarningCheck kWarningChecks[] = {
#define KELDRUN_WARNING_CHECK(kind, label, source, check) \
  MakeCheck<WarningSource::source>(WarningKind::kind, &check),
    KELDRUN_WARNING_KINDS(KELDRUN_WARNING_CHECK)
#undef KELDRUN_WARNING_CHECK
};

}  // namespace

std::string OneFeatureWarning(const Settings& settings, FileSystem&) {
  // Zero or one configured feature both trigger this warning.
  if (settings.Feature.size() >= 2) return std::string();
  return "Nur ein Feature konfiguriert: es wird nichts gez\xC3\xA4hlt (das letzte Feature markiert "
         "nur das Ende des vorigen).";
}

std::string ReportDirectoryWarning(const Settings& settings, FileSystem& files) {
  const Status log = files.CheckDirectoryOf(settings.ReportPath(), false);
  if (log.ok()) return std::string();
  return "Verzeichnis des Berichts fehlt: " + log.message() + ".";
}

std::string StatisticsDirectoryWarning(const Settings& settings, FileSystem& files) {
  const Status stat = files.CheckDirectoryOf(settings.StatisticsPath(), true);
  if (stat.ok()) return std::string();
  // A denied check gets its own wording; any other failure is reported as a missing directory.
  return (stat.failure() == Failure::kDenied
              ? "Keldrun darf im Verzeichnis der Statistikdatei nicht schreiben: "
              : "Verzeichnis der Statistikdatei fehlt: ") +
         stat.message() + ".";
}

std::string PathEndsInBlankWarning(const Settings& settings, FileSystem&) {
  std::string text;
  if (EndsInBlank(settings.ReportPath())) {
    Join(text, "Der Pfad des Berichts (Log) endet mit einem Leerzeichen: \"" +
                   settings.ReportPath() + "\".");
  }
  if (EndsInBlank(settings.StatisticsPath())) {
    Join(text, "Der Pfad der Statistikdatei (Stat) endet mit einem Leerzeichen: \"" +
                   settings.StatisticsPath() + "\".");
  }
  return text;
}

std::string PollPauseWarning(const Settings& settings, FileSystem&) {
  // The comparison uses the derived poll_pause_ms, while the text quotes the first Time2Check
  // entry as configured.
  if (settings.poll_pause_ms >= kLeastSensiblePollPauseMs) return std::string();
  return "Time2Check ist " + settings.Time2Check.front() + " s: Keldrun sieht trotzdem nur alle " +
         std::to_string(kLeastSensiblePollPauseMs) + " ms auf die Uhr; 5 s reichen.";
}

std::string ReportIsStatisticsWarning(const Settings& settings, FileSystem& files) {
  if (!files.SameFile(settings.ReportPath(), settings.StatisticsPath())) return std::string();
  return "Bericht (Log) \"" + settings.ReportPath() + "\" und Statistikdatei (Stat) \"" +
         settings.StatisticsPath() +
         "\" sind jetzt dieselbe Datei; bis das behoben ist, wird nichts erfasst.";
}

// lock_problem is empty while the lock is held, so this warning disappears once the lock is taken
// again.
std::string LockLostWarning(const RunState& state) { return state.lock_problem; }

std::string ReportNotOrdinaryWarning(const RunState& state) {
  if (state.report_not_ordinary.empty()) return std::string();
  return "Am Pfad des Berichts (Log) liegt keine gew\xC3\xB6hnliche Datei; Keldrun liest "
         "und l\xC3\xB6scht dort nichts, bis ein Bericht dort liegt: " +
         state.report_not_ordinary + ".";
}

std::string ReportKeepsChangingWarning(const RunState& state) {
  // Silent until unsettled_rounds reaches kUnsettledRoundsWarned; the shown seconds are truncated,
  // so a max_settle_ms of 2500 reads "2 s".
  if (state.unsettled_rounds < kUnsettledRoundsWarned) return std::string();
  return "Der Bericht " + state.settings.ReportPath() + " hat sich in " +
         std::to_string(kUnsettledRoundsWarned) + " Runden nacheinander jeweils " +
         std::to_string(state.settings.limits.max_settle_ms / 1000) +
         " s lang ge\xC3\xA4ndert und wird nicht erfasst, solange das so bleibt: "
         "sein Schreiber h\xC3\xB6rt nicht auf, ihn neu zu schreiben.";
}

// The key lists each unconfigured name plus '\n', then '|', then each location with capital users
// plus '\n', and leaves out counts and hosts. For example, heading "A" and location "x" give
// "A\n|x\n", so the warning is shown again only when the set of findings changes.
ReportFinding ReportMiscountsWarning(const Settings& settings, const ReportNotes& notes) {
  ReportFinding finding;
  if (!notes.unconfigured_headings.empty()) {
    finding.text =
        "Im Bericht stehen Features, die nicht konfiguriert sind, zwischen konfigurierten; "
        "ihre Benutzer werden dem Feature davor zugez\xC3\xA4hlt:";
    for (const std::string& name : notes.unconfigured_headings) {
      finding.text += " \"" + name + "\"";
      finding.key += name + '\n';
    }
    finding.text += ".";
  }
  finding.key += '|';
  for (std::size_t i = 0; i < notes.capital_users.size(); ++i) {
    // Index i also indexes settings.Location, because capital_users is kept in configuration
    // order.
    if (notes.capital_users[i] == 0) continue;
    const std::string& location = settings.Location[i];
    Join(finding.text, std::to_string(notes.capital_users[i]) + " Benutzer auf Rechnern wie \"" +
                           notes.capital_example[i] + "\" werden nicht f\xC3\xBCr den Standort \"" +
                           location +
                           "\" gez\xC3\xA4hlt: der Rechnername passt nur ohne Beachtung der "
                           "Gro\xC3\x9F"
                           "schreibung.");
    finding.key += location + '\n';
  }
  return finding;
}

std::string SetupWarning(const Settings& settings, FileSystem& files,
                         std::array<bool, kWarningKindCount>* kinds) {
  std::string texts;
  for (const WarningCheck& check : kWarningChecks) {
    if (check.setup == nullptr) continue;
    const std::string text = check.setup(settings, files);
    // kinds may be null here; the texts are still joined, only the per-kind flags go unrecorded.
    if (kinds != nullptr) (*kinds)[Index(check.kind)] = !text.empty();
    Join(texts, text);
  }
  return texts;
}

std::string RoundWarning(const RunState& state, std::array<bool, kWarningKindCount>& kinds) {
  std::string texts;
  for (const WarningCheck& check : kWarningChecks) {
    if (check.round == nullptr) continue;
    const std::string text = check.round(state);
    // Every round row's flag is overwritten on each call, so a condition that has cleared resets
    // to false.
    kinds[Index(check.kind)] = !text.empty();
    Join(texts, text);
  }
  return texts;
}

ReportFinding ReportWarning(const Settings& settings, const ReportNotes& notes,
                            std::array<bool, kWarningKindCount>& kinds) {
  ReportFinding findings;
  for (const WarningCheck& check : kWarningChecks) {
    if (check.report == nullptr) continue;
    const ReportFinding finding = check.report(settings, notes);
    kinds[Index(check.kind)] = !finding.text.empty();
    Join(findings.text, finding.text);
    // Each row's key is followed by '\n' even when empty, so rows keep their positions in the
    // combined key.
    findings.key += finding.key + '\n';
  }
  return findings;
}

}  // namespace keldrun
