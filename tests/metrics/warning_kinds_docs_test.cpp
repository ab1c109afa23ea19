// The administrator's documentation lists the labels of keldrun_setup_warning
// in the table of metrics; it must list every kind of standing warning, and
// nothing else. The table is looked for in README.md and docs/*.md, wherever
// it is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "metrics/warning_kinds.h"

namespace keldrun {
namespace {

namespace fs = std::filesystem;

// The documentation's Markdown files.
std::vector<fs::path> DocumentationFiles() {
  const fs::path source = KELDRUN_SOURCE_DIR;
  std::vector<fs::path> files = {source / "README.md"};
  if (fs::is_directory(source / "docs")) {
    for (const fs::directory_entry& entry : fs::directory_iterator(source / "docs")) {
      if (entry.path().extension() == ".md") files.push_back(entry.path());
    }
  }
  return files;
}

// The cells of a table row "| a | b |".
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::size_t start = row.find('|') + 1;
  for (std::size_t end; (end = row.find('|', start)) != std::string::npos; start = end + 1) {
    cells.push_back(row.substr(start, end - start));
  }
  return cells;
}

// Every `quoted` word of `text`, in order.
std::vector<std::string> Quoted(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t open = text.find('`'); open != std::string::npos;) {
    const std::size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    words.push_back(text.substr(open + 1, close - open - 1));
    open = text.find('`', close + 1);
  }
  return words;
}

TEST(WarningKindsDocsTest, TheMetricsTableListsEveryKindOnce) {
  std::vector<std::string> rows;  // "file: row" of the metric's rows
  std::vector<std::string> documented;
  for (const fs::path& file : DocumentationFiles()) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("|")) continue;
      const std::vector<std::string> cells = Cells(line);
      if (cells.size() < 2 ||
          Quoted(cells.front()) != std::vector<std::string>{"keldrun_setup_warning"}) {
        continue;
      }
      rows.push_back(file.filename().string() + ": " + line);
      documented = Quoted(cells.back());
    }
  }
  ASSERT_EQ(rows.size(), 1u) << "one row of the metrics table for keldrun_setup_warning in "
                                "README.md and docs/*.md, whose last cell lists the kinds";
  std::vector<std::string> kinds(std::begin(kWarningKindLabels), std::end(kWarningKindLabels));
  std::sort(kinds.begin(), kinds.end());
  std::sort(documented.begin(), documented.end());
  EXPECT_EQ(documented, kinds) << rows.front();
}

}  // namespace
}  // namespace keldrun
