// SPDX-License-Identifier: MIT
// The Private-profile (INI) files section of the in-memory platform: the functions on real files,
// for the hosts built on it. No caching and no locking: each call reads or rewrites the file, never
// past kProfileFileMost bytes. Only a regular file is a settings file: anything else at its name
// reads as no file and cannot be written, and deciding that never waits (a FIFO with no writer
// would block an ordinary open for ever).
//
// A save writes the file the name leads to, at the end of its links, so a link stays a link. Its
// new text is made whole first, in memory. Where a copy beside the file can be given everything the
// file has (its mode and owner; one name only; no extended attributes such as an access list),
// the copy replaces it: a failed write, a full disk, a stop or a power cut leaves the old file or
// the new one, never a part. Otherwise (a hard link, a folder the process may not write, an owner
// it cannot give, an access list) the text is written over the file itself, as the system's own
// profile call writes it, with the old bytes held: a write that fails or reads back wrong puts them
// back. A power cut in the middle of that write can still leave a mix of old and new bytes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/soft/limited_file.h"
#include "platform/soft/profile_text.h"
#include "platform/soft/soft_platform.h"

int ReadSettingsBytes(int fd, std::string* bytes, int* error) {
  // Read in whole pages: some of those files refuse other sizes.
  constexpr size_t kPage = 4096;
  char buffer[kProfileFileMost + kPage];
  size_t held = 0;
  for (;;) {
    if (held > kProfileFileMost) return kSettingsFileTooLarge;
    const ssize_t got = read(fd, buffer + held, kPage);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno;
      return kSettingsFileUnreadable;
    }
    if (got == 0) break;
    held += static_cast<size_t>(got);
  }
  bytes->assign(buffer, held);
  return kSettingsFileRead;
}

namespace {

int StateOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return kSettingsFileFolder;
  if (S_ISFIFO(info.st_mode)) return kSettingsFileFifo;
  if (S_ISSOCK(info.st_mode)) return kSettingsFileSocket;
  if (!S_ISREG(info.st_mode)) return kSettingsFileDevice;
  return info.st_size > kProfileFileMost ? kSettingsFileTooLarge : kSettingsFileRead;
}

// Opens the file for reading: kSettingsFileRead with *fd open, or what else is there. The name is
// looked at first, so a device is never opened at all; the open does not wait, and what was
// opened is looked at again, in case the name changed hands in between.
int OpenSettingsFile(const std::string& path, int* fd, int* error) {
  *fd = -1;
  *error = 0;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return kSettingsFileMissing;
    *error = errno;
    return kSettingsFileUnreadable;
  }
  int state = StateOf(info);
  if (state != kSettingsFileRead) return state;
  *fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) {
    if (errno == ENOENT) return kSettingsFileMissing;
    *error = errno;
    return kSettingsFileUnreadable;
  }
  if (fstat(*fd, &info) != 0) {
    *error = errno;
    state = kSettingsFileUnreadable;
  } else {
    state = StateOf(info);
  }
  if (state != kSettingsFileRead) {
    close(*fd);
    *fd = -1;
  }
  return state;
}

// The file's text, read whole: kSettingsFileRead with `bytes` and the file's status, or why not.
int ReadSettingsFile(const std::string& path, std::string* bytes, struct stat* info,
                     bool* extraAttributes, int* error) {
  int fd = -1;
  int state = OpenSettingsFile(path, &fd, error);
  if (state != kSettingsFileRead) return state;
  state = ReadSettingsBytes(fd, bytes, error);
  if (state == kSettingsFileRead && fstat(fd, info) != 0) {
    *error = errno;
    state = kSettingsFileUnreadable;
  }
  // An access list or a security label lives in extended attributes, which a copy would not get.
  if (extraAttributes != nullptr) *extraAttributes = flistxattr(fd, nullptr, 0) > 0;
  close(fd);
  return state;
}

struct HeldText {
  const std::string* text;
  size_t at;
};

int64_t ReadHeld(void* context, char* buffer, size_t capacity) {
  HeldText* held = static_cast<HeldText*>(context);
  size_t n = held->text->size() - held->at;
  if (n > capacity) n = capacity;
  std::memcpy(buffer, held->text->data() + held->at, n);
  held->at += n;
  return static_cast<int64_t>(n);
}

bool RewindHeld(void* context) {
  static_cast<HeldText*>(context)->at = 0;
  return true;
}

// Where the chain of links at `path` ends, whether or not anything is there yet: the name a save
// writes. A chain longer than the system follows is left as it is (the write then fails).
std::string FinalName(const std::string& path) {
  std::string name = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
    char target[4096];
    const ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
    if (length <= 0) return name;
    target[length] = '\0';
    const size_t slash = name.rfind('/');
    name = (target[0] == '/' || slash == std::string::npos) ? std::string(target)
                                                            : name.substr(0, slash + 1) + target;
  }
  return path;
}

bool WriteAt(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put =
        pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

bool ReadsBack(int fd, const std::string& bytes) {
  std::string back(bytes.size() + 1, '\0');
  size_t done = 0;
  for (;;) {
    const ssize_t got = pread(fd, &back[done], back.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<size_t>(got);
    if (done == back.size()) return false;  // longer than written
  }
  return done == bytes.size() && back.compare(0, done, bytes) == 0;
}

// The rename reaches the disk with the folder.
void SyncFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

// `text` made whole in a copy beside `path`, with the mode and owner of `old` (a new file's mode
// when null), renamed over it. 1 when saved; 0 when the write failed (nothing changed); -1 when no
// such copy can be made or given the file's owner and mode, and writing in place is left to try.
int ReplaceFromCopy(const std::string& path, const std::string& text, const struct stat* old) {
  std::string temp = path + ".XXXXXX";
  const int out = mkostemp(&temp[0], O_CLOEXEC);
  if (out < 0) return -1;
  // The owner first: a change of owner clears the set-ID bits the mode then puts back.
  bool kept = old == nullptr || fchown(out, old->st_uid, old->st_gid) == 0;
  kept = kept && fchmod(out, old != nullptr ? (old->st_mode & 07777) : 0644) == 0;
  if (!kept) {
    close(out);
    unlink(temp.c_str());
    return -1;
  }
  bool ok = WriteAt(out, text) && fsync(out) == 0;
  ok = close(out) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return 0;
  }
  SyncFolder(path);
  return 1;
}

// `text` over the file itself, the same file that was read (`old`), whose bytes were `oldText`.
// 1 when saved; 0 when not, the old bytes back in place.
int WriteInPlace(const std::string& path, const struct stat& old, const std::string& oldText,
                 const std::string& text) {
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat now;
  if (fstat(fd, &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
    close(fd);
    return 0;
  }
  bool ok = WriteAt(fd, text) && ftruncate(fd, static_cast<off_t>(text.size())) == 0 &&
            fsync(fd) == 0 && ReadsBack(fd, text);
  if (!ok) {
    // Within the old size the old bytes need no room the file did not have.
    (void)(WriteAt(fd, oldText) && ftruncate(fd, static_cast<off_t>(oldText.size())) == 0);
    (void)fsync(fd);
  }
  ok = close(fd) == 0 && ok;
  return ok ? 1 : 0;
}

}  // namespace

int SoftLookAtSettingsFile(const char* fileName, int* error) {
  std::string bytes;
  struct stat info;
  *error = 0;
  return ReadSettingsFile(SoftLocalPath(fileName), &bytes, &info, nullptr, error);
}

std::string SoftSettingsFileNote(int state, int error) {
  switch (state) {
    case kSettingsFileRead:
      return "";
    case kSettingsFileMissing:
      return "not there yet: the defaults";
    case kSettingsFileFolder:
      return "ignored, a folder: the defaults";
    case kSettingsFileFifo:
      return "ignored, a FIFO: the defaults";
    case kSettingsFileDevice:
      return "ignored, a device: the defaults";
    case kSettingsFileSocket:
      return "ignored, a socket: the defaults";
    case kSettingsFileTooLarge:
      return "ignored, larger than 32 KiB: the defaults";
    default:
      return std::string("ignored, cannot be read (") + std::strerror(error) + "): the defaults";
  }
}

void PlatformProfileInts(const char* section, const char* const* keys, const int32_t* defaults,
                         int32_t* values, int32_t count, const char* fileName) {
  for (int32_t i = 0; i < count; ++i) values[i] = defaults[i];
  std::string text;
  struct stat info;
  int error = 0;
  if (count <= 0 || count > kProfileKeysMost ||
      ReadSettingsFile(SoftLocalPath(fileName), &text, &info, nullptr, &error) != kSettingsFileRead)
    return;
  HeldText held = {&text, 0};
  const ProfileSource source = {ReadHeld, RewindHeld, &held};
  int32_t read[kProfileKeysMost];
  if (ProfileReadInts(source, section, keys, defaults, read, static_cast<size_t>(count)) == 0) {
    for (int32_t i = 0; i < count; ++i) values[i] = read[i];
  }
}

int PlatformProfileWriteStrings(const char* section, const char* const* keys,
                                const char* const* values, int32_t count, const char* fileName) {
  if (count <= 0 || count > kProfileKeysMost) return 0;
  const std::string path = FinalName(SoftLocalPath(fileName));
  std::string oldText;
  struct stat old {};
  bool extraAttributes = false;
  int error = 0;
  const int state = ReadSettingsFile(path, &oldText, &old, &extraAttributes, &error);
  if (state == kSettingsFileTooLarge) return kProfileTooLarge;
  if (state != kSettingsFileRead && state != kSettingsFileMissing) return 0;
  HeldText held = {&oldText, 0};
  const ProfileSource source = {ReadHeld, RewindHeld, &held};
  std::string text;
  if (ProfileWriteStrings(source, section, keys, values, static_cast<size_t>(count),
                          ProfileStringSink(&text)) != 0)
    return 0;
  // A file the next read would refuse is not saved.
  if (text.size() > kProfileFileMost) return kProfileTooLarge;
  if (state == kSettingsFileMissing) return ReplaceFromCopy(path, text, nullptr) == 1 ? 1 : 0;
  if (old.st_nlink == 1 && !extraAttributes) {
    const int replaced = ReplaceFromCopy(path, text, &old);
    if (replaced >= 0) return replaced;
  }
  return WriteInPlace(path, old, oldText, text);
}
