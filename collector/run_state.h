#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"

namespace keldrun {

// Everything that lives for one run of the program, passed explicitly to the
// polling loop and the collection cycle.
struct RunState {
  Settings settings;
  // settings.Location lowered by Platform::LowerLocation; filled once by
  // PrepareRun at the start of the run.
  std::vector<std::string> lowered_locations;

  // Set once the run's header line has been appended (not merely built).
  bool HeaderWritten = false;

  // Bytes of a report whose line was appended but which could not be
  // deleted. While the report at the Log path still has exactly these bytes
  // it is not appended again, only its deletion retried.
  std::optional<std::string> appended_not_deleted;
};

}  // namespace keldrun
