#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "config/settings.h"
#include "platform/platform.h"

namespace keldrun {

// Name of the configuration file, looked for in the executable's directory.
inline constexpr std::string_view kConfigurationFileName = "Tavimo.ini";

// Text shown when the configuration file is missing. Administrators know it;
// keep it byte for byte.
inline constexpr std::string_view kMissingConfigurationMessage =
    "InI - Datei Existiert nicht!!! Administrator verst\xC3\xA4ndigen!";

// Path of Tavimo.ini: the executable's directory, the separator, the name,
// with links resolved (FileSystem::ResolvePath). Messages name this path, so
// they point at the file an administrator edits, not at a link to it (the
// Debian package links /opt/keldrun/Tavimo.ini to /etc/keldrun/Tavimo.ini).
std::string ConfigurationPath(FileSystem& files);

// Fills `list` with the entries of section `name` from the lines of the
// configuration file, in two passes over `lines`:
//  pass 1 counts the lines from the last start line ":name" up to and
//  including the first end line ":End name" (the start test comes first, so
//  a repeated start line restarts the count); pass 2 stores each line at its
//  position after a start line while it is below that count.
// The result is the block after the last start line before the end line,
// entries verbatim (blanks kept, empty lines are empty entries). Lines outside
// the section are never looked at.
// Returns a German description of the problem when the start line or the end
// line is missing; `list` is then empty.
std::optional<std::string> ReadSection(std::vector<std::string>& list, std::string_view name,
                                       const std::vector<std::string_view>& lines);

// Converts a pause in seconds ("5", "0.5", "0,5"; surrounding blanks allowed)
// to milliseconds: times 1000, rounded to nearest, ties to even. Returns
// nullopt unless the text is a non-negative decimal number whose milliseconds
// fit a signed 32-bit count.
std::optional<std::uint32_t> ParsePauseMilliseconds(std::string_view seconds);

// Reads and checks the configuration file at `path` (ConfigurationPath) into
// `*settings`. When there is no ordinary file at `path` (nothing, or a
// directory) fails with kMissingConfigurationMessage and, on a line of its
// own, "Gesucht: " with the path and the system's reason. Fails with a German
// message naming the file, the section and the problem when the file cannot
// be read or a section is missing, incomplete or invalid. The Metrics section
// may be missing; when it is there (its start or its end line) it must be
// whole and its first entry a path.
Status ReadConfiguration(FileSystem& files, const std::string& path, Settings* settings);

}  // namespace keldrun
