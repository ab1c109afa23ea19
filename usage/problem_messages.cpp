/*
 * Builds German message lines about the lines a source could not use. Each problem gets its reason
 * and its line numbers, written as single numbers and ranges, with a count for the lines not
 * listed. A last line that has no line end yet gets a line of its own.
 */
#include "usage/problem_messages.h"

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
    // Counts the lines the ranges cover: a range 9 to 12 adds 4.
    listed += to - from + 1;
  }
  // Lines beyond the listed ranges appear only as a count: 21 lines with 4 listed gives 17.
  if (problem.lines > listed)
    AppendF(text, " \xE2\x80\xA6 und %zu weitere Zeilen", problem.lines - listed);
  return text;
}

std::vector<std::string> ProblemMessages(const SourceUsage& source) {
  std::vector<std::string> messages;
  for (const LineProblem& problem : source.problems) {
    // The singular or plural label depends on problem.lines alone, not on how many ranges there
    // are.
    messages.push_back(ToUtf8(source.name) + ": " + ToUtf8(problem.reason) +
                       (problem.lines == 1 ? ": Zeile " : ": Zeilen ") +
                       FormatLineNumbers(problem));
  }
  if (source.partial_last_line > 0) {
    messages.push_back(
        ToUtf8(source.name) + ": Zeile " + std::to_string(source.partial_last_line) +
        " hat noch kein Zeilenende (wird vermutlich gerade geschrieben) und wurde nicht gelesen");
  }
  return messages;
}

}  // namespace keldrun::usage
