// The Private-profile (INI) files section of the in-memory platform: the functions on real files,
// for the hosts built on it. No caching and no locking: each call reads or rewrites the whole file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/soft/profile_text.h"

namespace {

// Profile file names are written the Windows way (".\Hopfall.ini"); both slashes separate.
std::string LocalPath(const char* fileName) {
  std::string path = fileName;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// The whole file, or false when there is no readable regular file.
bool ReadFile(const std::string& path, std::string* text) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

bool WriteWhole(FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

}  // namespace

int32_t PlatformProfileInt(const char* section, const char* key, int32_t defaultValue,
                           const char* fileName) {
  std::string text;
  if (!ReadFile(LocalPath(fileName), &text)) return defaultValue;
  return ProfileTextReadInt(text, section, key, defaultValue);
}

int PlatformProfileWriteString(const char* section, const char* key, const char* value,
                               const char* fileName) {
  const std::string path = LocalPath(fileName);
  struct stat info;
  bool exists = stat(path.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) return 0;
  std::string text;
  if (exists && !ReadFile(path, &text)) return 0;
  const std::string updated = ProfileTextWriteString(text, section, key, value);

  // Write beside the file and rename over it, so a failed write never leaves half a file.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd >= 0) {
    FILE* file = fdopen(fd, "wb");
    bool ok = file != nullptr && WriteWhole(file, updated);
    if (file != nullptr)
      ok = std::fclose(file) == 0 && ok;
    else
      close(fd);
    if (ok) chmod(temp.c_str(), exists ? (info.st_mode & 07777) : 0644);
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return 1;
    std::remove(temp.c_str());
    return 0;
  }
  // A folder we may not create files in may still hold a file we may write.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  bool ok = WriteWhole(file, updated);
  return (std::fclose(file) == 0 && ok) ? 1 : 0;
}
