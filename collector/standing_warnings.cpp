#include "collector/standing_warnings.h"

#include <algorithm>

namespace keldrun {
namespace {

// Taken verbatim, a blank at the end is part of the name: such a report
// never turns up, and nothing else would say why.
bool EndsInBlank(const std::string& path) { return path.back() == ' ' || path.back() == '\t'; }

void Join(std::string& texts, const std::string& text) {
  if (text.empty()) return;
  if (!texts.empty()) texts += ' ';
  texts += text;
}

using SetupCheck = std::string (*)(const Settings&, FileSystem&);
using ReportCheck = ReportFinding (*)(const Settings&, const ReportNotes&);

// One row of KELDRUN_WARNING_KINDS as the collector runs it: the check of
// its source, the other one null.
struct WarningCheck {
  WarningKind kind;
  SetupCheck setup = nullptr;
  ReportCheck report = nullptr;
};

template <WarningSource source>
constexpr WarningCheck MakeCheck(WarningKind kind, SetupCheck check) {
  static_assert(source == WarningSource::kSetup, "a setup check in a row of another source");
  return {kind, check, nullptr};
}
template <WarningSource source>
constexpr WarningCheck MakeCheck(WarningKind kind, ReportCheck check) {
  static_assert(source == WarningSource::kReport, "a report check in a row of another source");
  return {kind, nullptr, check};
}

constexpr WarningCheck kWarningChecks[] = {
#define KELDRUN_WARNING_CHECK(kind, label, source, check) \
  MakeCheck<WarningSource::source>(WarningKind::kind, &check),
    KELDRUN_WARNING_KINDS(KELDRUN_WARNING_CHECK)
#undef KELDRUN_WARNING_CHECK
};

}  // namespace

std::string OneFeatureWarning(const Settings& settings, FileSystem&) {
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
  return "Verzeichnis der Statistikdatei fehlt oder ist nicht beschreibbar: " + stat.message() +
         ".";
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
  if (settings.poll_pause_ms >= kLeastSensiblePollPauseMs) return std::string();
  return "Time2Check ist " + settings.Time2Check.front() + " s: Keldrun sieht bis zu " +
         std::to_string(1000 / std::max<std::uint32_t>(settings.poll_pause_ms, 1)) +
         "-mal in der Sekunde auf die Uhr; 5 s reichen.";
}

std::string ReportIsStatisticsWarning(const Settings& settings, FileSystem& files) {
  if (!files.SameFile(settings.ReportPath(), settings.StatisticsPath())) return std::string();
  return "Bericht (Log) \"" + settings.ReportPath() + "\" und Statistikdatei (Stat) \"" +
         settings.StatisticsPath() +
         "\" sind jetzt dieselbe Datei; bis das behoben ist, wird nichts erfasst.";
}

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
    if (kinds != nullptr) (*kinds)[Index(check.kind)] = !text.empty();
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
    findings.key += finding.key + '\n';
  }
  return findings;
}

}  // namespace keldrun
