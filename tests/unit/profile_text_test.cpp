#include "platform/soft/profile_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "temp_dir.h"

namespace {

struct ValueCase {
  const char* value;
  int32_t expected;
};

// The reader's number parsing: the leading decimal number, what the system's reader returns for
// empty, non-numeric, negative and over-long values (held at the limits rather than wrapped, so a
// huge number never lands in a valid range).
TEST(ProfileText, ReadsTheLeadingDecimalNumber) {
  const ValueCase cases[] = {
      {"", 100},
      {"abc", 0},
      {"-5", -5},
      {" -3", -3},
      {"19", 19},
      {"200", 200},
      {"  42", 42},
      {"\t60", 60},
      {"+7", 7},
      {"007", 7},
      {"42abc", 42},
      {"50 ; note", 50},
      {"1e3", 1},
      {"\"50\"", 50},
      {"0x10", 0},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MAX},
      {"4294967295", INT32_MAX},
      {"4294967396", INT32_MAX},
      {"99999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999", INT32_MIN},
      {"-", 0},
  };
  for (const ValueCase& c : cases) {
    std::string text = std::string("[HOPFALL2]\r\nCHRNUM=") + c.value + "\r\n";
    EXPECT_EQ(ProfileTextReadInt(text, "HOPFALL2", "CHRNUM", 100), c.expected)
        << "value text '" << c.value << "'";
  }
}

struct FileCase {
  const char* text;
  int32_t expected;
};

// The reader's own contract, one layer below the settings: what it returns, not what the saver
// makes of it (damaged settings files as the saver loads them: saver_settings_test.cpp).
TEST(ProfileText, FindsSectionAndKeyAsTheSystemDoes) {
  const FileCase cases[] = {
      {"[hopfall2]\nchrnum=50\n", 50},                         // case-insensitive names
      {"[HOPFALL2]\nCHRNUM = 51\n", 51},                       // blanks around '='
      {"[ HOPFALL2 ]\nCHRNUM=52\n", 52},                       // blanks inside brackets
      {"  [HOPFALL2]\n  CHRNUM=63\n", 63},                     // indented lines
      {"\xEF\xBB\xBF[HOPFALL2]\nCHRNUM=64\n", 64},             // byte order mark
      {"[HOPFALL2]\nCHRNUM=65\nCHRNUM=66\n", 65},              // first key wins
      {"[HOPFALL2]\nCHRNUM=67\n[HOPFALL2]\nCHRNUM=68\n", 67},  // first section wins
      {"[HOPFALL2] junk\nCHRNUM=69\n", 69},                    // text after ']' ignored
      {"CHRNUM=70\n[HOPFALL2]\n", 100},                        // key before any section
      {";[HOPFALL2]\nCHRNUM=71\n", 100},                       // commented section
      {"[HOPFALL2]\n;CHRNUM=72\n", 100},                       // commented key
      {"[Other]\nCHRNUM=73\n[HOPFALL2]\nX=1\n", 100},          // key of another section
      {"[HOPFALL2]\nCHRNUM\n", 100},                           // no '='
      {"[HOPFALL2]\r\nPTNNUM=2\r\nCHRNUM=74", 74},             // no final line end
      {"", 100},
  };
  for (const FileCase& c : cases) {
    EXPECT_EQ(ProfileTextReadInt(c.text, "HOPFALL2", "CHRNUM", 100), c.expected)
        << "file text '" << c.text << "'";
  }
}

TEST(ProfileText, WritingCreatesReplacesInPlaceAndKeepsTheRest) {
  std::string text = ProfileTextWriteString("", "HOPFALL2", "CHRNUM", "100");
  text = ProfileTextWriteString(text, "HOPFALL2", "PTNNUM", "1");
  EXPECT_EQ(text, "[HOPFALL2]\r\nCHRNUM=100\r\nPTNNUM=1\r\n");

  text = "[Other]\nA=1\n[HOPFALL2]\nX=9\nDIRNUM=3\n[Last]\nB=2";
  text = ProfileTextWriteString(text, "HOPFALL2", "CHRNUM", "150");
  text = ProfileTextWriteString(text, "HOPFALL2", "DIRNUM", "1");
  text = ProfileTextWriteString(text, "NEWSEC", "K", "v");
  EXPECT_EQ(text,
            "[Other]\r\nA=1\r\n[HOPFALL2]\r\nX=9\r\nDIRNUM=1\r\nCHRNUM=150\r\n[Last]\r\nB=2\r\n"
            "[NEWSEC]\r\nK=v\r\n");
}

TEST(ProfileText, NewKeyGoesBeforeTheBlankLinesThatEndItsSection) {
  std::string text = "[HOPFALL2]\r\nX=1\r\n\r\n[Last]\r\nB=2\r\n";
  EXPECT_EQ(ProfileTextWriteString(text, "hopfall2", "CHRNUM", "20"),
            "[HOPFALL2]\r\nX=1\r\nCHRNUM=20\r\n\r\n[Last]\r\nB=2\r\n");
}

TEST(ProfileText, WritingKeepsAByteOrderMark) {
  const std::string text = "\xEF\xBB\xBF[HOPFALL2]\r\nCHRNUM=50\r\n";
  EXPECT_EQ(ProfileTextWriteString(text, "HOPFALL2", "CHRNUM", "60"),
            "\xEF\xBB\xBF[HOPFALL2]\r\nCHRNUM=60\r\n");
  // A doubled mark keeps its meaning: the section line behind it is not a section.
  const std::string doubled = "\xEF\xBB\xBF\xEF\xBB\xBF[HOPFALL2]\nCHRNUM=70\n";
  const std::string written = ProfileTextWriteString(doubled, "HOPFALL2", "CHRNUM", "80");
  EXPECT_EQ(ProfileTextReadInt(written, "HOPFALL2", "CHRNUM", 100), 80);
  EXPECT_EQ(ProfileTextWriteString(written, "HOPFALL2", "CHRNUM", "80"), written);
}

// The text arriving a few bytes at a time, as a file's does at the edges of its reads.
struct Pieces {
  const std::string* text;
  size_t at;
  size_t size;
};

int64_t ReadPieces(void* context, char* buffer, size_t capacity) {
  Pieces* pieces = static_cast<Pieces*>(context);
  size_t n = pieces->text->size() - pieces->at;
  if (n > pieces->size) n = pieces->size;
  if (n > capacity) n = capacity;
  pieces->text->copy(buffer, n, pieces->at);
  pieces->at += n;
  return static_cast<int64_t>(n);
}

bool RewindPieces(void* context) {
  static_cast<Pieces*>(context)->at = 0;
  return true;
}

// Where the reads end must not matter: a byte order mark, a CR LF or a name cut in two reads the
// same as whole. Every text here is read and rewritten whole and one, two and three bytes at a
// time.
TEST(ProfileText, ReadsAndWritesTheSameWhereverTheReadsEnd) {
  const FileCase cases[] = {
      {"\xEF\xBB\xBF[HOPFALL2]\r\nCHRNUM=64\r\n", 64},
      {"\xEF\xBB[HOPFALL2]\nCHRNUM=64\n", 100},  // half a mark is text: no section
      {"\xEF\xBB\xBF\xEF\xBB\xBF[HOPFALL2]\nCHRNUM=70\n", 100},
      {"[Other]\r\nCHRNUM=1\r\n[ hopfall2 ] x\r\n; c\r\n\tchrnum = \"-42\" \r\n\r\n[Last]\r\nB=2",
       -42},
      {"[HOPFALL2]\r\nX=1\r\n \t\r\n\r\n[Last]\r\n", 100},
      {"[HOPFALL2]\rCHRNUM=5\r\r\n\rCHRNUM=6\r\nCHRNUM=7\r", 7},
      {"[HOPFALL2]", 100},
      {"", 100},
  };
  for (const FileCase& c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(ProfileTextReadInt(text, "HOPFALL2", "CHRNUM", 100), c.expected) << "text '" << text;
    const std::string written = ProfileTextWriteString(text, "HOPFALL2", "CHRNUM", "150");
    for (size_t size = 1; size <= 3; ++size) {
      Pieces pieces = {&text, 0, size};
      const ProfileSource source = {ReadPieces, RewindPieces, &pieces};
      int32_t value = -1;
      EXPECT_EQ(ProfileReadInt(source, "HOPFALL2", "CHRNUM", 100, &value), 0);
      EXPECT_EQ(value, c.expected) << "text '" << text << "' in pieces of " << size;
      pieces.at = 0;
      std::string out;
      EXPECT_EQ(ProfileWriteString(source, "HOPFALL2", "CHRNUM", "150", ProfileStringSink(&out)),
                0);
      EXPECT_EQ(out, written) << "text '" << text << "' in pieces of " << size;
    }
  }
}

struct LongLineCase {
  const char* name;
  std::string text;
  int32_t expected;
};

// A line is one line however long it is, as the system's reader (which keeps no line limit) takes
// it: what lies past any buffer's length still counts, and the rest of a long line never starts a
// new one. A megabyte is many reads long.
TEST(ProfileText, ALineOfAnyLengthIsOneLine) {
  const std::string blanks(1 << 20, ' ');
  std::string headers;  // "[HOPFALL2]" at every multiple of 32 bytes of one line
  while (headers.size() < (1 << 20)) headers += "[HOPFALL2]            CHRNUM=7 ;";
  const LongLineCase cases[] = {
      {"section-like pieces inside a line",
       std::string(32, 'x') + headers + "\n[HOPFALL2]\nCHRNUM=42\n", 42},
      {"blanks before the '='", "[HOPFALL2]\nCHRNUM" + blanks + "= 42\n", 42},
      {"blanks before the number", "[HOPFALL2]\nCHRNUM=" + blanks + "42\n", 42},
      {"the closing quote far away", "[HOPFALL2]\nCHRNUM=\"42" + blanks + "\"\n", 42},
      {"no closing quote", "[HOPFALL2]\nCHRNUM=\"42" + blanks + "x\n", 0},
      {"blanks inside the brackets", "[" + blanks + "HOPFALL2" + blanks + "]\nCHRNUM=42\n", 42},
      {"a long value, then the same key", "[HOPFALL2]\nCHRNUM=42" + headers + "\nCHRNUM=7\n", 42},
      {"digits past 32 bits", "[HOPFALL2]\nCHRNUM=" + std::string(1 << 20, '9') + "\n", INT32_MAX},
      {"a long other key, then the key", "[HOPFALL2]\nCHRNUMX" + blanks + "=7\nCHRNUM=42\n", 42},
  };
  for (const LongLineCase& c : cases) {
    EXPECT_EQ(ProfileTextReadInt(c.text, "HOPFALL2", "CHRNUM", 100), c.expected) << c.name;
  }
  // Written back, the long line keeps every byte and the key is replaced where it stands.
  const std::string text = "[HOPFALL2]\r\nNOTE=" + headers + "\r\nCHRNUM=7\r\n[Last]\r\n";
  EXPECT_EQ(ProfileTextWriteString(text, "HOPFALL2", "CHRNUM", "42"),
            "[HOPFALL2]\r\nNOTE=" + headers + "\r\nCHRNUM=42\r\n[Last]\r\n");
}

class ProfileFile : public InTempDir {};

TEST_F(ProfileFile, MissingFileReadsTheDefaultAndWritingCreatesIt) {
  EXPECT_EQ(PlatformProfileInt("HOPFALL2", "CHRNUM", 100, ".\\Hopfall.ini"), 100);
  EXPECT_EQ(PlatformProfileWriteString("HOPFALL2", "CHRNUM", "150", ".\\Hopfall.ini"), 1);
  EXPECT_EQ(ReadFile("Hopfall.ini"), "[HOPFALL2]\r\nCHRNUM=150\r\n");
  EXPECT_EQ(PlatformProfileInt("HOPFALL2", "CHRNUM", 100, ".\\Hopfall.ini"), 150);
}

TEST_F(ProfileFile, AFolderInThePlaceOfTheFileIsAFailedWrite) {
  ASSERT_EQ(mkdir("Hopfall.ini", 0755), 0);
  EXPECT_EQ(PlatformProfileInt("HOPFALL2", "CHRNUM", 100, ".\\Hopfall.ini"), 100);
  EXPECT_EQ(PlatformProfileWriteString("HOPFALL2", "CHRNUM", "150", ".\\Hopfall.ini"), 0);
}

// Writes `piece` again and again up to `bytes` bytes, a megabyte at a time.
bool WriteRepeated(int fd, const std::string& piece, size_t bytes) {
  std::string block;
  while (block.size() < (1 << 20)) block += piece;
  while (bytes > 0) {
    const size_t n = bytes < block.size() ? bytes : block.size();
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) return false;
    bytes -= n;
  }
  return true;
}

bool Append(int fd, const std::string& text) {
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

enum BigShape { kEmptyLines, kOneLine, kOtherKeys, kBlanksInTheSection };

struct BigCase {
  const char* name;
  BigShape shape;
};

// Big files of the shapes that cost the whole-file reader gigabytes, each with what is looked for
// at its end: the values load, whatever lies before them. (Time and memory:
// scripts/settings-sizes.)
TEST_F(ProfileFile, AHugeFileLoadsTheValuesAtItsEnd) {
  const size_t kBulk = size_t{256} << 20;
  const BigCase cases[] = {
      {"empty lines", kEmptyLines},
      {"one line (of NUL bytes, a sparse file)", kOneLine},
      {"80-column keys of another section, the same names among them", kOtherKeys},
      {"the section first, blank lines, then the key", kBlanksInTheSection},
  };
  for (const BigCase& c : cases) {
    int fd = open("Hopfall.ini", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    bool made = true;
    switch (c.shape) {
      case kEmptyLines:
        made = WriteRepeated(fd, "\n", kBulk) && Append(fd, "[HOPFALL2]\r\nCHRNUM=42\r\n");
        break;
      case kOneLine:
        made = ftruncate(fd, kBulk) == 0 && lseek(fd, 0, SEEK_END) >= 0 &&
               Append(fd, "\n[HOPFALL2]\nCHRNUM=42\n");
        break;
      case kOtherKeys:
        made = Append(fd, "[Other]\r\n") &&
               WriteRepeated(fd, "CHRNUM=1" + std::string(70, '0') + "\r\n", kBulk) &&
               Append(fd, "\r\n[HOPFALL2]\r\nCHRNUM=42\r\n");
        break;
      case kBlanksInTheSection:
        made = Append(fd, "[HOPFALL2]\r\n") && WriteRepeated(fd, " \r\n", kBulk) &&
               Append(fd, "CHRNUM=42");
        break;
    }
    ASSERT_EQ(close(fd), 0);
    ASSERT_TRUE(made) << c.name;
    EXPECT_EQ(PlatformProfileInt("HOPFALL2", "CHRNUM", 100, ".\\Hopfall.ini"), 42) << c.name;
    EXPECT_EQ(PlatformProfileInt("HOPFALL2", "PTNNUM", 100, ".\\Hopfall.ini"), 100) << c.name;
    ASSERT_EQ(unlink("Hopfall.ini"), 0);
  }
}

struct NotAFileCase {
  const char* name;
  bool (*make)(const char* path, int* held);
};

bool MakeFifo(const char* path, int*) {
  return mkfifo(path, 0644) == 0;
}

// A writer holds the FIFO open: an open would succeed, and a read wait for ever.
bool MakeHeldFifo(const char* path, int* held) {
  if (mkfifo(path, 0644) != 0) return false;
  *held = open(path, O_RDWR);
  return *held >= 0;
}

bool MakeFolder(const char* path, int*) {
  return mkdir(path, 0755) == 0;
}

// A device that never ends: read, the file would fill memory or never finish.
bool MakeZeroDevice(const char* path, int*) {
  return symlink("/dev/zero", path) == 0;
}

// The read and the write of a settings file in a child process, which is killed if it has not
// finished within 20 s: 0 when the read gave the default 20 and the write failed, -1 for a hang,
// another number for other results.
int ReadAndWriteInAChild() {
  const pid_t child = fork();
  if (child == 0) {
    const bool read = PlatformProfileInt("HOPFALL2", "CHRNUM", 20, ".\\Hopfall.ini") == 20;
    const bool written = PlatformProfileWriteString("HOPFALL2", "CHRNUM", "150", ".\\Hopfall.ini");
    _exit((read ? 0 : 1) | (written ? 2 : 0));
  }
  if (child < 0) return -2;
  for (int step = 0; step < 2000; ++step) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

// Only a regular file is a settings file: anything else in its place reads as no file, is not
// written, and is told apart without waiting on it.
TEST_F(ProfileFile, SomethingOtherThanAFileReadsAsDefaultsAndIsNotWritten) {
  const NotAFileCase cases[] = {
      {"a FIFO", MakeFifo},
      {"a FIFO a writer holds open", MakeHeldFifo},
      {"a folder", MakeFolder},
      {"a device", MakeZeroDevice},
  };
  for (const NotAFileCase& c : cases) {
    int held = -1;
    ASSERT_TRUE(c.make("Hopfall.ini", &held)) << c.name;
    struct stat before;
    ASSERT_EQ(lstat("Hopfall.ini", &before), 0);
    EXPECT_EQ(ReadAndWriteInAChild(), 0) << c.name << " (-1: hung; 1: not the default; 2: written)";
    struct stat after;
    ASSERT_EQ(lstat("Hopfall.ini", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name << " is still there";
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    if (held >= 0) close(held);
    ASSERT_EQ(std::system("rm -rf Hopfall.ini"), 0);
    EXPECT_EQ(std::system("test -z \"$(ls -A)\""), 0) << c.name << ": nothing is left beside it";
  }
}

// The rewrite goes through a temporary file beside the settings file, renamed into place: other
// sections, comments, a byte order mark and a long line keep their bytes (line ends become CR LF),
// the file keeps its permissions, and no temporary file is left.
TEST_F(ProfileFile, WritingThroughATemporaryFileKeepsEverythingElse) {
  const std::string note(200000, 'n');
  WriteFile("Hopfall.ini", "\xEF\xBB\xBF; mine\n[Other]\nCHRNUM=1\n[hopfall2]\nNOTE=" + note +
                               "\nCHRNUM=7\n\n[Last]\nB=2");
  ASSERT_EQ(chmod("Hopfall.ini", 0640), 0);
  EXPECT_EQ(PlatformProfileWriteString("HOPFALL2", "CHRNUM", "150", ".\\Hopfall.ini"), 1);
  EXPECT_EQ(PlatformProfileWriteString("HOPFALL2", "PTNNUM", "2", ".\\Hopfall.ini"), 1);
  EXPECT_EQ(ReadFile("Hopfall.ini"),
            "\xEF\xBB\xBF; mine\r\n[Other]\r\nCHRNUM=1\r\n[hopfall2]\r\nNOTE=" + note +
                "\r\nCHRNUM=150\r\nPTNNUM=2\r\n\r\n[Last]\r\nB=2\r\n");
  struct stat info;
  ASSERT_EQ(stat("Hopfall.ini", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(std::system("test \"$(ls -A)\" = Hopfall.ini"), 0) << "a temporary file is left";
}

// Where no file can be made beside it (here: the temporary name would be too long for the file
// system), the new text is made whole elsewhere and then written over the file, which stays the
// same file.
TEST_F(ProfileFile, WhenNoFileCanBeMadeBesideItTheFileIsRewrittenInPlace) {
  const std::string name(250, 'h');
  WriteFile(name, "[Other]\nA=1\n[HOPFALL2]\nCHRNUM=7\n");
  struct stat before;
  ASSERT_EQ(stat(name.c_str(), &before), 0);
  EXPECT_EQ(PlatformProfileWriteString("HOPFALL2", "CHRNUM", "150", name.c_str()), 1);
  EXPECT_EQ(ReadFile(name), "[Other]\r\nA=1\r\n[HOPFALL2]\r\nCHRNUM=150\r\n");
  struct stat after;
  ASSERT_EQ(stat(name.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
