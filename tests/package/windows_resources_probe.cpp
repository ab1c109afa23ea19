// windows_resources_probe VERSION PROGRAM.exe...: checks through the Windows
// API (what Explorer's file properties read) that each program carries the
// version resource of this project's VERSION and a manifest that declares it
// DPI-aware and asInvoker. Prints one line per finding; exit status 1 when
// anything is missing.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Set by any failing Check and never cleared, so one failure anywhere in any program gives main
// its exit status 1.
bool g_failed = false;

void Check(bool ok, const std::string& program, const std::string& what) {
  std::printf("%s: %s: %s\n", ok ? "ok" : "FAIL", program.c_str(), what.c_str());
  if (!ok) g_failed = true;
}

// Looks only in the string table named in the key; a program whose strings sit under another
// language block gives empty strings here and fails every string check. A missing value or one of
// zero length also gives an empty string.
std::string StringValue(const std::vector<char>& info, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  const std::string key = std::string("\\StringFileInfo\\040704B0\\") + name;
  if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) ||
      length == 0) {
    return {};
  }
  return std::string(value);
}

void CheckVersionResource(const std::string& program, const std::string& version) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(program.c_str(), &handle);
  Check(size != 0, program, "has a version resource");
  // Without a resource nothing more can be read, so only the one failing line is printed for this
  // program.
  if (size == 0) return;
  std::vector<char> info(size);
  if (!GetFileVersionInfoA(program.c_str(), 0, size, info.data())) {
    Check(false, program, "version resource readable");
    return;
  }
  Check(StringValue(info, "ProductName") == "Keldrun", program, "ProductName Keldrun");
  Check(StringValue(info, "ProductVersion") == version, program, "ProductVersion " + version);
  Check(StringValue(info, "FileVersion") == version, program, "FileVersion " + version);
  Check(!StringValue(info, "FileDescription").empty(), program,
        "FileDescription \"" + StringValue(info, "FileDescription") + "\"");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
      fixed != nullptr) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                  LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS));
    Check(numbers == version, program, std::string("numeric file version ") + numbers);
  } else {
    Check(false, program, "numeric file version");
  }
}

void CheckManifest(const std::string& program) {
  const HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    Check(false, program, "loadable as data");
    return;
  }
  std::string manifest;
  // Type 24 (RT_MANIFEST) with ID 1 is the manifest the loader applies to an executable; a
  // manifest under another ID is not found.
  if (const HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
    if (const HGLOBAL loaded = LoadResource(module, resource)) {
      // Copied before FreeLibrary, since the locked pointer points into the module that is about
      // to be unmapped.
      manifest.assign(static_cast<const char*>(LockResource(loaded)),
                      SizeofResource(module, resource));
    }
  }
  FreeLibrary(module);
  Check(!manifest.empty(), program, "has an application manifest");
  // A plain substring search: "true" must stand directly before the closing tag, so a value such
  // as "true/pm" is reported as a failure.
  Check(manifest.find(">true</dpiAware>") != std::string::npos, program, "declared DPI-aware");
  Check(manifest.find("level=\"asInvoker\"") != std::string::npos, program, "runs asInvoker");
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 for wrong usage keeps it apart from 1, which means a check failed.
  if (argc < 3) {
    std::fprintf(stderr, "usage: windows_resources_probe VERSION PROGRAM.exe...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    CheckVersionResource(argv[i], argv[1]);
    CheckManifest(argv[i]);
  }
  return g_failed ? 1 : 0;
}
