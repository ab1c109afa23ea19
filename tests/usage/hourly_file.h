#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "usage/civil_time.h"

namespace keldrun::usage::fixtures {

// A statistics file of one feature "f" without locations: a sample every
// hour on the hour from `first` up to but not including `end` (both
// "YYYY-MM-DD HH:MM"), Total `total`, In-Use from `in_use` of the minute.
// Months of samples in a few thousand lines, for the monthly figures.
inline std::string HourlyFile(const char* first, const char* end, std::uint32_t total,
                              const std::function<std::uint32_t(Minute)>& in_use) {
  std::string file = "Date;Time;f;Total;In-Use;0\r\n";
  for (Minute m = *ParseIsoMinute(first, false); m < *ParseIsoMinute(end, false);
       m += kMinutesPerHour) {
    const CivilDate d = DateOf(m);
    file += std::to_string(d.month) + "/" + std::to_string(d.day) + "/" + std::to_string(d.year) +
            ";" + std::to_string(MinuteOfDay(m) / 60) + ":00;f;" + std::to_string(total) + ";" +
            std::to_string(in_use(m)) + ";0\r\n";
  }
  return file;
}

}  // namespace keldrun::usage::fixtures
