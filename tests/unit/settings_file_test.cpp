// SPDX-License-Identifier: MIT
// The settings file on Linux as the user keeps it: a save writes the file the name leads to and
// keeps its links, mode and owner, in folders the saver may not write too, and never leaves it cut
// short; and what a run finds at the name, said when the file is not read.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/soft/soft_platform.h"
#include "temp_dir.h"

namespace {

const char* const kKeys[] = {"CHRNUM", "PTNNUM", "DIRNUM", "SINNUM", "FDONUM"};
const char* const kValues[] = {"150", "2", "3", "2", "2"};

const std::string kBefore = "[Other]\nA=1\n[HOPFALL2]\nCHRNUM=7\n";
// What the system's own profile call makes of kBefore with the dialog's five keys.
const std::string kAfter =
    "[Other]\r\nA=1\r\n[HOPFALL2]\r\nCHRNUM=150\r\nPTNNUM=2\r\nDIRNUM=3\r\nSINNUM=2\r\nFDONUM="
    "2\r\n";
const std::string kNewFile =
    "[HOPFALL2]\r\nCHRNUM=150\r\nPTNNUM=2\r\nDIRNUM=3\r\nSINNUM=2\r\nFDONUM=2\r\n";

std::string Repeated(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// 24 KB in LF lines: written back in CR LF it grows to 30 KB, still within the limit.
const std::string kLarge = "[Other]\n" + Repeated("K=1\n", 6000) + "[HOPFALL2]\nCHRNUM=7\n";
// Within the limit, but not once its line ends are CR LF.
const std::string kNearTheLimit =
    "[HOPFALL2]\nCHRNUM=7\n" + Repeated("N=1\n", (kProfileFileMost - 20) / 4);

constexpr uid_t kNobody = 65534;

// `call` in a child process, as another user (nobody, where the test runs as root) and under a file
// size limit (SIGXFSZ ignored, so a write past it fails as on a full disk) when asked: what it
// returned, -1 when the child did not end normally.
template <typename Call>
int InAChild(bool asNobody, rlim_t sizeLimit, Call call) {
  const pid_t child = fork();
  if (child == 0) {
    if (asNobody && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(99);
    if (sizeLimit != 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{sizeLimit, sizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    _exit(call());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct LayoutCase {
  const char* name;
  const std::string* before;  // put in seed.ini for the layout to take
  const char* layout;         // shell commands that lay the files out
  const char* file;           // the name the save is given
  bool asNobody;              // saved by a user who may not write the folder
  rlim_t sizeLimit;
  int result;
  const char* target;        // the file the name leads to
  const std::string* after;  // its bytes after the save
  bool sameFile;             // the target is the file it was (written in place)
  const char* still;         // a shell test that holds after the save
};

class SettingsFileLayout : public InTempDir {};

// Each layout against what the system's own profile call leaves: the same bytes in the file the
// name leads to, and the links, mode and owner as they were; where the save fails, the file as it
// was. Nothing is ever left beside the file.
TEST_F(SettingsFileLayout, ASaveKeepsTheFileAsTheUserKeepsIt) {
  const std::string longName(250, 'h');  // no room for a copy's name beside it
  const std::string longLayout = "cp seed.ini " + longName;
  const LayoutCase cases[] = {
      {"a link into another folder", &kBefore,
       "mkdir dots && cp seed.ini dots/hopfall.ini && ln -s dots/hopfall.ini Hopfall.ini",
       "Hopfall.ini", false, 0, 1, "dots/hopfall.ini", &kAfter, false,
       "test \"$(readlink Hopfall.ini)\" = dots/hopfall.ini && test \"$(ls -A dots)\" = "
       "hopfall.ini"},
      {"a chain of links, one of them absolute", &kBefore,
       "mkdir a b && cp seed.ini b/s.ini && ln -s \"$PWD/b/s.ini\" a/l && ln -s a/l Hopfall.ini",
       "Hopfall.ini", false, 0, 1, "b/s.ini", &kAfter, false,
       "test \"$(readlink Hopfall.ini)\" = a/l && test \"$(readlink a/l)\" = \"$PWD/b/s.ini\""},
      {"a dangling link", &kBefore, "mkdir dots && ln -s dots/new.ini Hopfall.ini", "Hopfall.ini",
       false, 0, 1, "dots/new.ini", &kNewFile, false,
       "test \"$(readlink Hopfall.ini)\" = dots/new.ini && test \"$(ls -A dots)\" = new.ini"},
      {"a hard link", &kBefore, "cp seed.ini Hopfall.ini && ln Hopfall.ini other.ini",
       "Hopfall.ini", false, 0, 1, "Hopfall.ini", &kAfter, true,
       "test \"$(stat -c %h Hopfall.ini)\" = 2 && cmp -s Hopfall.ini other.ini"},
      {"mode 0600, another owner", &kBefore,
       "cp seed.ini Hopfall.ini && chmod 600 Hopfall.ini && { test \"$(id -u)\" != 0 || chown "
       "1234:5678 Hopfall.ini; }",
       "Hopfall.ini", false, 0, 1, "Hopfall.ini", &kAfter, false,
       "test \"$(stat -c %a Hopfall.ini)\" = 600 && { test \"$(id -u)\" != 0 || test \"$(stat -c "
       "%u:%g Hopfall.ini)\" = 1234:5678; }"},
      {"the set-group-ID bit, through a link", &kBefore,
       "cp seed.ini real.ini && chmod 2640 real.ini && ln -s real.ini Hopfall.ini", "Hopfall.ini",
       false, 0, 1, "real.ini", &kAfter, false, "test \"$(stat -c %a real.ini)\" = 2640"},
      {"a writable file in a folder the user may not write", &kBefore,
       "mkdir ro && cp seed.ini ro/s.ini && chmod 666 ro/s.ini && chmod 555 ro", "ro/s.ini", true,
       0, 1, "ro/s.ini", &kAfter, true, "test \"$(ls -A ro)\" = s.ini"},
      {"no room for a copy's name beside it", &kBefore, longLayout.c_str(), longName.c_str(), false,
       0, 1, longName.c_str(), &kAfter, true, "true"},
      {"a hard link, the write cut short by a file size limit", &kLarge,
       "cp seed.ini Hopfall.ini && ln Hopfall.ini other.ini", "Hopfall.ini", false, 27000, 0,
       "Hopfall.ini", &kLarge, true,
       "test \"$(stat -c %h Hopfall.ini)\" = 2 && cmp -s Hopfall.ini other.ini"},
      {"a folder the user may not write, the write cut short", &kLarge,
       "mkdir ro && cp seed.ini ro/s.ini && chmod 666 ro/s.ini && chmod 555 ro", "ro/s.ini", true,
       27000, 0, "ro/s.ini", &kLarge, true, "test \"$(ls -A ro)\" = s.ini"},
      {"a hard link that the save would take past the limit", &kNearTheLimit,
       "cp seed.ini Hopfall.ini && ln Hopfall.ini other.ini", "Hopfall.ini", false, 0,
       kProfileTooLarge, "Hopfall.ini", &kNearTheLimit, true, "cmp -s Hopfall.ini other.ini"},
      {"a link to a file past the limit", &kNearTheLimit,
       "cp seed.ini real.ini && head -c 40000 /dev/zero >>real.ini && cp real.ini big.ini && ln -s "
       "real.ini Hopfall.ini",
       "Hopfall.ini", false, 0, kProfileTooLarge, "real.ini", nullptr, true,
       "cmp -s real.ini big.ini && test -L Hopfall.ini"},
  };
  // The folder is the other user's way in.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system("chmod -R u+w . 2>/dev/null; rm -rf ./* ./.[!.]*"), 0);
    WriteFile("seed.ini", *c.before);
    ASSERT_EQ(std::system(c.layout), 0);
    ASSERT_EQ(unlink("seed.ini"), 0);
    struct stat before {};
    stat(c.target, &before);
    const char* file = c.file;
    EXPECT_EQ(InAChild(c.asNobody, c.sizeLimit,
                       [file] {
                         return PlatformProfileWriteStrings("HOPFALL2", kKeys, kValues, 5, file);
                       }),
              c.result);
    if (c.after != nullptr) {
      EXPECT_TRUE(ReadFile(c.target) == *c.after) << "the bytes of " << c.target;
    }
    struct stat after {};
    ASSERT_EQ(stat(c.target, &after), 0);
    if (c.sameFile) {
      EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
    }
    EXPECT_EQ(std::system(c.still), 0) << c.still;
    EXPECT_EQ(std::system("test -z \"$(find . -name '*.[!.][!.][!.][!.][!.][!.]' -print -quit)\""),
              0)
        << "a copy is left beside the file";
  }
  ASSERT_EQ(std::system("chmod -R u+w . 2>/dev/null; true"), 0);
}

// What a run finds at the settings file's name, looked at as the read looks at it, with the words
// --print-settings shows for it.
TEST_F(SettingsFileLayout, WhatIsAtTheNameIsToldAndWhyItIsNotRead) {
  const struct {
    const char* name;
    const char* layout;  // null: a socket made here
    bool asNobody;
    int state;
    const char* words;  // in the note
  } cases[] = {
      {"a settings file", "printf '[HOPFALL2]\\nCHRNUM=30\\n' >Hopfall.ini", false,
       kSettingsFileRead, ""},
      {"a link to one", "printf '[HOPFALL2]\\n' >real.ini && ln -s real.ini Hopfall.ini", false,
       kSettingsFileRead, ""},
      {"nothing", "true", false, kSettingsFileMissing, "not there"},
      {"a dangling link", "ln -s nowhere.ini Hopfall.ini", false, kSettingsFileMissing,
       "not there"},
      {"a folder", "mkdir Hopfall.ini", false, kSettingsFileFolder, "a folder"},
      {"a FIFO", "mkfifo Hopfall.ini", false, kSettingsFileFifo, "a FIFO"},
      {"a device", "ln -s /dev/zero Hopfall.ini", false, kSettingsFileDevice, "a device"},
      {"a socket", nullptr, false, kSettingsFileSocket, "a socket"},
      {"a file the user may not read", "printf '[HOPFALL2]\\n' >Hopfall.ini && chmod 0 Hopfall.ini",
       true, kSettingsFileUnreadable, "cannot be read (Permission denied)"},
      {"a file past the limit", "truncate -s 32769 Hopfall.ini", false, kSettingsFileTooLarge,
       "larger than 32 KiB"},
      {"a file that reads on past the limit", "ln -s /proc/self/pagemap Hopfall.ini", false,
       kSettingsFileTooLarge, "larger than 32 KiB"},
  };
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system("rm -rf ./*"), 0);
    int made = -1;
    if (c.layout != nullptr) {
      ASSERT_EQ(std::system(c.layout), 0);
    } else {
      made = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, "Hopfall.ini");
      ASSERT_EQ(bind(made, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    int error = 0;
    const int state = InAChild(c.asNobody, 0, [&error] {
      const int found = SoftLookAtSettingsFile(".\\Hopfall.ini", &error);
      return found | (error == EACCES ? 0x40 : 0);
    });
    EXPECT_EQ(state & 0x3F, c.state);
    const int noteError = (state & 0x40) != 0 ? EACCES : 0;
    const std::string note = SoftSettingsFileNote(state & 0x3F, noteError);
    if (c.words[0] == '\0') {
      EXPECT_EQ(note, "");
    } else {
      EXPECT_NE(note.find(c.words), std::string::npos) << note;
    }
    if (made >= 0) close(made);
  }
}

}  // namespace
