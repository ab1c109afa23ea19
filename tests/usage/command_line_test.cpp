#include "usage/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldrun::usage {
namespace {

TEST(ParseCommandLineTest, TakesFileOutputAndRange) {
  CommandLine line;
  const Status parsed = ParseCommandLine(
      {"stat.csv", "-o", "page.html", "--from", "2008-04-01", "--to=2008-04-30 18:00"}, &line);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(line.input, "stat.csv");
  EXPECT_EQ(line.output, "page.html");
  EXPECT_EQ(FormatMinute(*line.from), "01.04.2008 00:00");
  EXPECT_EQ(FormatMinute(*line.to), "30.04.2008 18:00");

  CommandLine dayOnly;
  ASSERT_TRUE(ParseCommandLine({"--output=p.html", "--to", "2008-04-30", "s.csv"}, &dayOnly).ok());
  EXPECT_EQ(FormatMinute(*dayOnly.to), "30.04.2008 23:59");
  EXPECT_FALSE(dayOnly.from);

  CommandLine help;
  ASSERT_TRUE(ParseCommandLine({"stat.csv", "--help"}, &help).ok());
  EXPECT_TRUE(help.help);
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
    CommandLine line;
    const Status parsed = ParseCommandLine(c.args, &line);
    ASSERT_FALSE(parsed.ok()) << c.messageStart;
    EXPECT_TRUE(parsed.message().starts_with(c.messageStart)) << parsed.message();
  }
}

}  // namespace
}  // namespace keldrun::usage
