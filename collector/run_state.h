#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "config/settings.h"

namespace keldrun {

// Everything that lives for one run of the program, passed explicitly to the
// polling loop and the collection cycle.
struct RunState {
  Settings settings;

  // Set once the run's header line has been appended (not merely built).
  bool HeaderWritten = false;
  // Fixed by the cycle that writes the header.
  std::size_t FeatureCount = 0;
  std::size_t LocationCount = 0;
  // Filled from the report's timestamp line, emptied after every cycle.
  std::string ReportDate;
  std::string ReportTime;

  // Bytes of a report whose line was appended but which could not be
  // deleted. While the report at the Log path still has exactly these bytes
  // it is not appended again, only its deletion retried.
  std::optional<std::string> appendedNotDeleted;
};

}  // namespace keldrun
