// hold_file PATH: opens the existing file at PATH for reading without
// sharing writes, as a spreadsheet does with the file it shows, prints
// "held" and keeps it open until its standard input ends; then prints
// "released".
//
// While another program has the file open for writing (Keldrun appending a
// line) the open fails with a sharing violation. hold_file then says so on
// stderr and waits until it can hold the file. Any other failure: the reason
// on stderr and exit status 1.
#include "platform/win32_api.h"

#include <cstdio>
#include <string>

namespace {

// The system's text for `error`, without the full stop and line end it comes
// with.
std::string ErrorText(DWORD error) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? std::string(buffer, length) : "unknown error";
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  return text + " (error " + std::to_string(error) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hold_file PATH\n");
    return 2;
  }
  const char* path = argv[1];
  bool said_waiting = false;
  HANDLE file;
  while ((file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION) {
      std::fprintf(stderr, "hold_file: cannot hold %s: %s\n", path, ErrorText(error).c_str());
      return 1;
    }
    if (!said_waiting) {
      std::fprintf(stderr,
                   "hold_file: %s is open for writing in another program: %s; waiting until "
                   "it closes the file\n",
                   path, ErrorText(error).c_str());
      said_waiting = true;
    }
    // Windows tells nobody when another process closes a file, so the open
    // is tried until it succeeds; the caller bounds the wait.
    Sleep(20);
  }
  if (said_waiting) std::fprintf(stderr, "hold_file: %s closed by the other program\n", path);
  std::printf("held\n");
  std::fflush(stdout);
  char buffer[256];
  DWORD count = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) &&
         count > 0) {
  }
  CloseHandle(file);
  std::printf("released\n");
  std::fflush(stdout);
  return 0;
}
