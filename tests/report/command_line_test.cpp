/*
 * Checks ParseCommandLine, which returns a variant holding either a CommandLine or an error
 * string. Options may come before or after the one statistics file, and each takes its value
 * either as the next argument or after "=". Dates are read as year-month-day with an optional
 * time. Refusals are checked only by how their message begins.
 */
#include "report/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace keldrun::report {
namespace {

TEST(ParseCommandLineTest, TakesFileOutputAndRange) {
  const auto parsed = ParseCommandLine(
      {"stat.csv", "-o", "page.html", "--from", "2008-04-01", "--to=2008-04-30 18:00"});
  // On failure the variant holds the reason, which is streamed so the failed assertion shows why
  // the arguments were refused.
  ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<std::string>(parsed);
  const CommandLine& line = std::get<CommandLine>(parsed);
  EXPECT_EQ(line.input, "stat.csv");
  EXPECT_EQ(line.output, "page.html");
  // A --from given as a day alone starts at that day's first minute, 00:00.
  EXPECT_EQ(FormatMinute(*line.from), "01.04.2008 00:00");
  EXPECT_EQ(FormatMinute(*line.to), "30.04.2008 18:00");

  const auto dayOnly = ParseCommandLine({"--output=p.html", "--to", "2008-04-30", "s.csv"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(dayOnly));
  // A --to given as a day alone is taken to that day's last minute, 23:59, so the whole day is
  // included.
  EXPECT_EQ(FormatMinute(*std::get<CommandLine>(dayOnly).to), "30.04.2008 23:59");
  // An option not given leaves its optional field empty, which tests as false.
  EXPECT_FALSE(std::get<CommandLine>(dayOnly).from);

  const auto help = ParseCommandLine({"stat.csv", "--help"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(help));
  // --help is accepted beside a file even though no output file is given.
  EXPECT_TRUE(std::get<CommandLine>(help).help);
}

TEST(ParseCommandLineTest, RefusesUnusableArgumentsWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* messageStart;
  };
  const Case cases[] = {
      {{}, "Keine Statistikdatei"},
      {{"s.csv"}, "Keine Ausgabedatei"},
      {{"s.csv", "-o"}, "Option -o ohne Wert"},
      {{"s.csv", "--output="}, "Option --output ohne Wert"},
      {{"s.csv", "-o", "p.html", "--from", "30.04.2008"}, "Datum f\xC3\xBCr --from nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--to=2008-02-30"}, "Datum f\xC3\xBCr --to nicht lesbar"},
      {{"s.csv", "-o", "p.html", "--from", "2008-05-01", "--to", "2008-04-30"},
       "--from liegt nach --to"},
      {{"s.csv", "-o", "p.html", "--verbose"}, "Unbekannte Option: --verbose"},
      {{"s.csv", "t.csv", "-o", "p.html"}, "Nur eine Statistikdatei"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCommandLine(c.args);
    // The expected message start is streamed so a case that parsed after all shows which case it
    // was.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.messageStart;
    EXPECT_TRUE(std::get<std::string>(parsed).starts_with(c.messageStart))
        << std::get<std::string>(parsed);
  }
}

}  // namespace
}  // namespace keldrun::report
