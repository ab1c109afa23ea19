// security_probe PATH...: prints each PATH's access list as Windows keeps it,
// in security descriptor string form ("D:PAI(A;OICI;FA;;;BA)..."), one line
// each, so that a test reads back the rights an installer set, through the
// API, not through icacls (which Wine does not implement).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 2) {
    std::fprintf(stderr, "usage: security_probe PATH...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < count; ++i) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoW(args[i], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, nullptr, nullptr, &descriptor);
    wchar_t* text = nullptr;
    if (error != ERROR_SUCCESS ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
      std::fprintf(stderr, "%ls: error %lu\n", args[i],
                   static_cast<unsigned long>(error != ERROR_SUCCESS ? error : GetLastError()));
      status = 1;
    } else {
      std::printf("%ls\n", text);
      LocalFree(text);
    }
    if (descriptor != nullptr) LocalFree(descriptor);
  }
  LocalFree(args);
  return status;
}
