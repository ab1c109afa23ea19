// security_probe PATH...: prints each PATH's owner and access list as Windows
// keeps them, in security descriptor string form ("O:BAD:PAI(A;OICI;FA;;;BA)
// ..."), one line each, so that a test reads back what an installer set,
// through the API, not through icacls (which Wine does not implement).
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
    constexpr SECURITY_INFORMATION kWhat = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    const DWORD error = GetNamedSecurityInfoW(args[i], SE_FILE_OBJECT, kWhat, nullptr, nullptr,
                                              nullptr, nullptr, &descriptor);
    wchar_t* text = nullptr;
    if (error != ERROR_SUCCESS ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, kWhat, &text, nullptr)) {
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
