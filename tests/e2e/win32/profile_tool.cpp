// SPDX-License-Identifier: MIT
// The system's own profile call on a settings file, for the end-to-end tests to hold the saver's
// save against, and what a Windows program sees of a file under Wine.
//
//   profile_tool.exe write FILE CHRNUM PTNNUM DIRNUM SINNUM FDONUM
//     the five keys of [HOPFALL2] written with WritePrivateProfileStringA, in the dialog's order,
//     then the documented flush; prints 1 when every call said it wrote, else 0
//   profile_tool.exe look FILE
//     prints the file's final path (GetFinalPathNameByHandle of an open handle), its link count
//     and its attributes in hexadecimal, one a line
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

int Write(const char* file, char** values) {
  static const char* const kKeys[] = {"CHRNUM", "PTNNUM", "DIRNUM", "SINNUM", "FDONUM"};
  int ok = 1;
  for (int i = 0; i < 5; ++i) {
    if (!WritePrivateProfileStringA("HOPFALL2", kKeys[i], values[i], file)) ok = 0;
  }
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);
  std::printf("%d\n", ok);
  return ok ? 0 : 1;
}

int Look(const char* file) {
  HANDLE handle = CreateFileA(file, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    std::printf("cannot open: error %lu\n", GetLastError());
    return 1;
  }
  char path[MAX_PATH * 2];
  const DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, 0);
  std::printf("%s\n", length > 0 && length < sizeof path ? path : "(no final path)");
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info)) {
    std::printf("%lu\n%08lx\n", info.nNumberOfLinks, info.dwFileAttributes);
  } else {
    std::printf("(no information)\n");
  }
  CloseHandle(handle);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::strcmp(argv[1], "write") == 0) return Write(argv[2], argv + 3);
  if (argc == 3 && std::strcmp(argv[1], "look") == 0) return Look(argv[2]);
  std::fprintf(stderr, "usage: profile_tool.exe write FILE V1..V5 | look FILE\n");
  return 2;
}
