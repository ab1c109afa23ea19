// squat_mutex DIRECTORY: creates the named mutex by which keldrun.exe once
// kept a second copy from starting ("Global\Keldrun-" and an FNV-1a hash of
// the upper-cased final path of the directory holding Tavimo.ini), as any
// program could before Keldrun started; prints "held" and keeps it until
// its standard input ends. Exit status 1 when the mutex existed already.
#include "platform/win32_api.h"

#include <cstdint>
#include <cstdio>

#include "base/fnv1a.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: squat_mutex DIRECTORY\n");
    return 2;
  }
  HANDLE directory = CreateFileA(argv[1], FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  wchar_t final_path[32768];
  const DWORD length = directory == INVALID_HANDLE_VALUE
                           ? 0
                           : GetFinalPathNameByHandleW(directory, final_path, 32768, 0);
  if (length == 0 || length >= 32768) {
    std::fprintf(stderr, "squat_mutex: cannot resolve %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  CloseHandle(directory);
  CharUpperBuffW(final_path, length);
  std::uint64_t hash = keldrun::kFnv1aBasis;
  for (DWORD i = 0; i < length; ++i) {
    hash = keldrun::Fnv1aStep(hash, static_cast<std::uint16_t>(final_path[i]));
  }
  char name[64];
  std::snprintf(name, sizeof name, "Global\\Keldrun-%016llx",
                static_cast<unsigned long long>(hash));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    std::fprintf(stderr, "squat_mutex: %s exists already\n", name);
    return 1;
  }
  std::printf("held %s\n", name);
  std::fflush(stdout);
  char buffer[256];
  DWORD count = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) &&
         count > 0) {
  }
  CloseHandle(mutex);
  return 0;
}
