/*
 * Turns a source's problem records into German lines for stderr and the page. It also explains in
 * one German line why no sample was usable, naming the requested range and each file's dated span.
 */
#include "usage/read/problem_messages.h"

#include "base/append_format.h"
#include "usage/text_encoding.h"

namespace keldrun::usage {

std::string FormatLineNumbers(const LineProblem& problem) {
  std::string text;
  std::size_t listed = 0;
  for (const auto& [from, to] : problem.ranges) {
    if (!text.empty()) text += ", ";
    text += std::to_string(from);
    if (to > from) text += "\xE2\x80\x93" + std::to_string(to);
    // Counts the lines the ranges cover: the range 9 to 12 adds 4.
    listed += to - from + 1;
  }
  // When problem.lines exceeds the covered count, the rest is given as a number: 21 lines with 4
  // listed gives "17 weitere Zeilen".
  if (problem.lines > listed)
    AppendF(text, " \xE2\x80\xA6 und %zu weitere Zeilen", problem.lines - listed);
  return text;
}

std::vector<std::string> ProblemMessages(const SourceUsage& source) {
  std::vector<std::string> messages;
  for (const LineProblem& problem : source.problems) {
    messages.push_back(ToUtf8(source.name) + ": " + ToUtf8(problem.reason) +
                       (problem.lines == 1 ? ": Zeile " : ": Zeilen ") +
                       FormatLineNumbers(problem));
  }
  // A value of 0 means every line ended properly; otherwise it is the number of the unread last
  // line.
  if (source.partial_last_line > 0) {
    messages.push_back(
        ToUtf8(source.name) + ": Zeile " + std::to_string(source.partial_last_line) +
        " hat noch kein Zeilenende (wird vermutlich gerade geschrieben) und wurde nicht gelesen");
  }
  return messages;
}

std::string NothingToReport(const UsageAggregate& usage, std::optional<Minute> from,
                            std::optional<Minute> to) {
  std::string text = "Keine auswertbaren Berichte";
  // The range part appears only when at least one bound was given. A missing bound reads as
  // "Anfang" or "Ende".
  if (from || to) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
    // operator+ chains of literals and temporaries.
    text.append(" im gew\xC3\xA4hlten Zeitraum ")
        .append(from ? FormatMinute(*from) : std::string("Anfang"))
        .append(" \xE2\x80\x93 ")
        .append(to ? FormatMinute(*to) : std::string("Ende"));
  }
  // A single source is named; with several, the text speaks of the files in general.
  text.append(" in ")
      .append(usage.sources().size() == 1 ? ToUtf8(usage.sources()[0].name)
                                          : std::string("den Dateien"))
      .append("; nichts geschrieben.");
  bool dated = false;
  for (const SourceUsage& source : usage.sources()) {
    // Sources with no first date are skipped. When file_first is set, file_last is read as well.
    if (!source.file_first) continue;
    dated = true;
    text.append(" ")
        .append(ToUtf8(source.name))
        .append(": Berichte vom ")
        .append(FormatMinute(*source.file_first))
        .append(" bis ")
        .append(FormatMinute(*source.file_last));
    // runs of 0 means no header line was met, so the dated lines had no columns. The text then
    // suggests naming the older rotated file that has a header before this one.
    if (source.runs == 0) {
      text +=
          ", aber ohne Kopfzeile (Date;Time;\xE2\x80\xA6), also ohne Spalten. Stammt die Datei "
          "aus einer Rotation, die \xC3\xA4ltere Datei mit Kopfzeile davor angeben";
    }
    text += ".";
  }
  // When no source had a readable date at all, the line asks whether the input is a Keldrun
  // statistics file.
  if (!dated) text += " Ist das eine Statistikdatei von Keldrun?";
  return text;
}

}  // namespace keldrun::usage
