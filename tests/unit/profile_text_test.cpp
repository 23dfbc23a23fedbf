// SPDX-License-Identifier: MIT
#include "platform/soft/profile_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/soft/limited_file.h"
#include "platform/soft/soft_platform.h"
#include "temp_dir.h"

namespace {

// Text in memory, read as a file is.
struct TextCursor {
  const std::string* text;
  size_t at;
};

int64_t ReadText(void* context, char* buffer, size_t capacity) {
  TextCursor* cursor = static_cast<TextCursor*>(context);
  const size_t n = cursor->text->copy(buffer, capacity, cursor->at);
  cursor->at += n;
  return static_cast<int64_t>(n);
}

bool RewindText(void* context) {
  static_cast<TextCursor*>(context)->at = 0;
  return true;
}

// UTF-16 code units as a file holds them, with or without the byte order mark first.
std::string Utf16(const std::u16string& units, bool little, bool mark) {
  std::string bytes;
  for (char16_t unit : (mark ? u"\uFEFF" : u"") + units) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += little ? low : high;
    bytes += little ? high : low;
  }
  return bytes;
}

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

const char* const kSixKeys[] = {"CHRNUM", "PTNNUM", "DIRNUM", "SINNUM", "FDONUM", "MONNUM"};

// Several keys in one pass give what one key at a time gives, and several written at once leave
// what writing each in turn leaves: found keys replaced where they stand, missing ones after the
// section's last line in their order, a missing section at the end, duplicates left alone.
TEST(ProfileText, SeveralKeysAtOnceAreEachKeyInTurn) {
  const char* const texts[] = {
      "",
      "[HOPFALL2]\r\nDIRNUM=3\r\nCHRNUM=150\r\n",
      "[Other]\nCHRNUM=1\n[hopfall2]\n FDONUM = 2 \nX=1\n\n[Last]\nMONNUM=2",
      "[HOPFALL2]\nSINNUM=2\nSINNUM=1\n[HOPFALL2]\nCHRNUM=40\nPTNNUM=\"2\"",
      "[HOPFALL2]\n;CHRNUM=7\nCHRNUMX=8\nCHRNUM\nPTNNUM=x\nMONNUM=2\r\n\r\n",
      "\xEF\xBB\xBF[HOPFALL2]\nFDONUM=1\nDIRNUM=1",
      "[HOPFALL2]",
  };
  const int32_t defaults[] = {100, 1, 2, 1, 1, 1};
  const char* const values[] = {"150", "2", "3", "2", "2"};
  for (const char* text : texts) {
    const std::string whole = text;
    TextCursor cursor = {&whole, 0};
    const ProfileSource source = {ReadText, RewindText, &cursor};
    int32_t read[6];
    ASSERT_EQ(ProfileReadInts(source, "HOPFALL2", kSixKeys, defaults, read, 6), 0);
    std::string oneByOne = whole;
    for (size_t k = 0; k < 6; ++k) {
      EXPECT_EQ(read[k], ProfileTextReadInt(whole, "HOPFALL2", kSixKeys[k], defaults[k]))
          << kSixKeys[k] << " in '" << text << "'";
      if (k < 5) oneByOne = ProfileTextWriteString(oneByOne, "HOPFALL2", kSixKeys[k], values[k]);
    }
    cursor.at = 0;
    std::string atOnce;
    ASSERT_EQ(
        ProfileWriteStrings(source, "HOPFALL2", kSixKeys, values, 5, ProfileStringSink(&atOnce)),
        0);
    EXPECT_EQ(atOnce, oneByOne) << "text '" << text << "'";
  }
}

// UTF-16 text with its byte order mark, either byte order, reads as the same text in UTF-8 (as
// Wine reads it: text outside ASCII is no blank and no digit); without a mark it is not text the
// system reads. An odd byte at the end is dropped.
TEST(ProfileText, Utf16WithItsMarkReadsAsItsText) {
  const std::u16string settings =
      u"[Other]\r\nN=\u00e9\U0001F600\r\n[HOPFALL2]\r\nCHRNUM = 42\r\nDIRNUM=\u30003\r\n";
  const struct {
    const char* name;
    std::string text;
    int32_t chrNum;
    int32_t dirNum;
  } cases[] = {
      {"little endian", Utf16(settings, true, true), 42, 0},
      {"big endian", Utf16(settings, false, true), 42, 0},
      {"an odd byte at the end", Utf16(settings, true, true) + "3", 42, 0},
      {"no mark", Utf16(settings, true, false), 100, 2},
      {"the mark alone", "\xFF\xFE", 100, 2},
      {"a second mark starts the first line", Utf16(u"\uFEFF[HOPFALL2]\nCHRNUM=5", true, true), 100,
       2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProfileTextReadInt(c.text, "HOPFALL2", "CHRNUM", 100), c.chrNum) << c.name;
    EXPECT_EQ(ProfileTextReadInt(c.text, "HOPFALL2", "DIRNUM", 2), c.dirNum) << c.name;
  }
}

// Written back, UTF-16 stays UTF-16 of its own byte order, mark first, every other unit as it
// was (a lone surrogate too), line ends made CR LF as for any text.
TEST(ProfileText, Utf16IsWrittenBackInUtf16) {
  const std::u16string before = u"[Other]\nN=\u00e9\U0001F600\xD800!\n[HOPFALL2]\nCHRNUM=42\n";
  const std::u16string after =
      u"[Other]\r\nN=\u00e9\U0001F600\xD800!\r\n[HOPFALL2]\r\nCHRNUM=150\r\nPTNNUM=2\r\n";
  for (bool little : {true, false}) {
    std::string text =
        ProfileTextWriteString(Utf16(before, little, true), "HOPFALL2", "CHRNUM", "150");
    text = ProfileTextWriteString(text, "HOPFALL2", "PTNNUM", "2");
    EXPECT_EQ(text, Utf16(after, little, true)) << (little ? "little" : "big") << " endian";
  }
  EXPECT_EQ(ProfileTextWriteString("\xFE\xFF", "S", "K", "v"),
            Utf16(u"[S]\r\nK=v\r\n", false, true));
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
  const struct {
    std::string text;
    int32_t expected;
  } cases[] = {
      {"\xEF\xBB\xBF[HOPFALL2]\r\nCHRNUM=64\r\n", 64},
      {"\xEF\xBB[HOPFALL2]\nCHRNUM=64\n", 100},  // half a mark is text: no section
      {"\xEF\xBB\xBF\xEF\xBB\xBF[HOPFALL2]\nCHRNUM=70\n", 100},
      {"[Other]\r\nCHRNUM=1\r\n[ hopfall2 ] x\r\n; c\r\n\tchrnum = \"-42\" \r\n\r\n[Last]\r\nB=2",
       -42},
      {"[HOPFALL2]\r\nX=1\r\n \t\r\n\r\n[Last]\r\n", 100},
      {"[HOPFALL2]\rCHRNUM=5\r\r\n\rCHRNUM=6\r\nCHRNUM=7\r", 7},
      {"[HOPFALL2]", 100},
      {"", 100},
      {Utf16(u"[HOPFALL2]\r\nCHRNUM=\u00e964\r\nCHRNUM=1\r\n", true, true), 0},
      {Utf16(u"[\u0130]\r\n[HOPFALL2]\nCHRNUM=64", false, true) + "x", 64},
  };
  for (const auto& c : cases) {
    const std::string& text = c.text;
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

// One key through the platform's file functions.
int32_t ReadKey(const char* key, int32_t defaultValue, const char* fileName = ".\\Hopfall.ini") {
  int32_t value = -1;
  PlatformProfileInts("HOPFALL2", &key, &defaultValue, &value, 1, fileName);
  return value;
}

int WriteKey(const char* key, const char* value, const char* fileName = ".\\Hopfall.ini") {
  return PlatformProfileWriteStrings("HOPFALL2", &key, &value, 1, fileName);
}

class ProfileFile : public InTempDir {};

TEST_F(ProfileFile, MissingFileReadsTheDefaultAndWritingCreatesIt) {
  EXPECT_EQ(ReadKey("CHRNUM", 100), 100);
  EXPECT_EQ(WriteKey("CHRNUM", "150"), 1);
  EXPECT_EQ(ReadFile("Hopfall.ini"), "[HOPFALL2]\r\nCHRNUM=150\r\n");
  EXPECT_EQ(ReadKey("CHRNUM", 100), 150);
}

TEST_F(ProfileFile, SeveralKeysAreReadAndWrittenTogether) {
  WriteFile("Hopfall.ini", "[HOPFALL2]\nPTNNUM=2\nMONNUM=2\n");
  const int32_t defaults[] = {100, 1, 2, 1, 1, 1};
  int32_t values[6];
  PlatformProfileInts("HOPFALL2", kSixKeys, defaults, values, 6, ".\\Hopfall.ini");
  EXPECT_EQ(std::vector<int32_t>(values, values + 6), (std::vector<int32_t>{100, 2, 2, 1, 1, 2}));
  const char* const written[] = {"150", "1", "3"};
  EXPECT_EQ(PlatformProfileWriteStrings("HOPFALL2", kSixKeys, written, 3, ".\\Hopfall.ini"), 1);
  EXPECT_EQ(ReadFile("Hopfall.ini"),
            "[HOPFALL2]\r\nPTNNUM=1\r\nMONNUM=2\r\nCHRNUM=150\r\nDIRNUM=3\r\n");
}

// Writes `piece` again and again up to `bytes` bytes.
std::string Repeated(const std::string& piece, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  text.resize(bytes);
  return text;
}

// A file at the limit is a settings file, and is saved while the new text stays within it; one
// byte more and it is no settings file. (Time and memory of big files: scripts/settings-sizes.)
TEST_F(ProfileFile, AFileAtTheLimitIsReadAndKeptWithinIt) {
  const std::string head = "[HOPFALL2]\r\nCHRNUM=42\r\nNOTE=";
  const std::string tail = "\r\n";
  const std::string atLimit =
      head + Repeated("n", kProfileFileMost - head.size() - tail.size()) + tail;
  ASSERT_EQ(atLimit.size(), kProfileFileMost);
  WriteFile("Hopfall.ini", atLimit);
  EXPECT_EQ(ReadKey("CHRNUM", 100), 42);
  EXPECT_EQ(WriteKey("CHRNUM", "43"), 1) << "the same size";
  EXPECT_EQ(ReadKey("CHRNUM", 100), 43);
  EXPECT_EQ(WriteKey("CHRNUM", "150"), kProfileTooLarge) << "one byte past the limit";
  EXPECT_EQ(WriteKey("PTNNUM", "1"), kProfileTooLarge) << "a new line past the limit";
  EXPECT_EQ(ReadFile("Hopfall.ini"),
            head.substr(0, head.size() - 9) + "43\r\nNOTE=" + atLimit.substr(head.size()));
  EXPECT_EQ(std::system("test \"$(ls -A)\" = Hopfall.ini"), 0) << "a temporary file is left";
}

// A stream that says nothing of its size (a file under /proc, one that grows while read) is
// read through the count: to its end within the limit; past it the read gives up having taken at
// most one page more than the limit, however much more there is.
TEST(LimitedFile, AStreamIsReadToTheLimitAndAPageNoFurther) {
  constexpr size_t kPage = 4096;
  const struct {
    const char* what;
    size_t bytes;
    int state;
  } cases[] = {
      {"empty", 0, kSettingsFileRead},
      {"at the limit", kProfileFileMost, kSettingsFileRead},
      {"one byte past it", kProfileFileMost + 1, kSettingsFileTooLarge},
      {"5000 bytes past it", kProfileFileMost + 5000, kSettingsFileTooLarge},
      {"twice the limit", 2 * kProfileFileMost, kSettingsFileTooLarge},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 1 << 17), static_cast<int>(c.bytes)) << c.what;
    const std::string text(c.bytes, 'n');
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    std::string bytes;
    int error = 0;
    EXPECT_EQ(ReadSettingsBytes(fds[0], &bytes, &error), c.state) << c.what;
    int left = 0;
    ASSERT_EQ(ioctl(fds[0], FIONREAD, &left), 0);
    if (c.state == kSettingsFileRead) {
      EXPECT_EQ(bytes, text) << c.what;
      EXPECT_EQ(left, 0) << c.what;
    } else {
      EXPECT_GE(static_cast<size_t>(left) + kProfileFileMost + kPage, c.bytes)
          << c.what << ": read further than a page past the limit";
    }
    close(fds[0]);
  }
}

TEST_F(ProfileFile, AFolderInThePlaceOfTheFileIsAFailedWrite) {
  ASSERT_EQ(mkdir("Hopfall.ini", 0755), 0);
  EXPECT_EQ(ReadKey("CHRNUM", 100), 100);
  EXPECT_EQ(WriteKey("CHRNUM", "150"), 0);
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

// The settings first, then more than the limit allows.
bool MakeOneBytePastTheLimit(const char* path, int*) {
  const std::string head = "[HOPFALL2]\r\nCHRNUM=150\r\n";
  std::ofstream(path, std::ios::binary)
      << head + Repeated("\n", kProfileFileMost + 1 - head.size());
  return true;
}

// A sparse terabyte: read whole, it would take the disk's time and the memory of the reader.
bool MakeTerabyte(const char* path, int*) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  const std::string head = "[HOPFALL2]\nCHRNUM=150\n";
  const bool made = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ftruncate(fd, off_t{1} << 40) == 0;
  return close(fd) == 0 && made;
}

// A "regular file" that says it is empty and reads on for hundreds of gigabytes.
bool MakePagemapLink(const char* path, int*) {
  return symlink("/proc/self/pagemap", path) == 0;
}

// The read and the write of a settings file in a child process, which is killed if it has not
// finished within 20 s: 0 when the read gave the default 20 and the write failed, -1 for a hang,
// another number for other results.
int ReadAndWriteInAChild() {
  const pid_t child = fork();
  if (child == 0) {
    const bool read = ReadKey("CHRNUM", 20) == 20;
    const bool written = WriteKey("CHRNUM", "150") == 1;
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

// Only a regular file within the limit is a settings file: anything else in its place reads as
// no file, is not written, and is told apart without waiting on it or reading it to its end.
TEST_F(ProfileFile, SomethingOtherThanASettingsFileReadsAsDefaultsAndIsNotWritten) {
  const NotAFileCase cases[] = {
      {"a FIFO", MakeFifo},
      {"a FIFO a writer holds open", MakeHeldFifo},
      {"a folder", MakeFolder},
      {"a device", MakeZeroDevice},
      {"a file one byte past the limit", MakeOneBytePastTheLimit},
      {"a sparse 1 TB file", MakeTerabyte},
      {"a link to /proc/self/pagemap", MakePagemapLink},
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
    EXPECT_EQ(after.st_size, before.st_size) << c.name;
    if (held >= 0) close(held);
    ASSERT_EQ(std::system("rm -rf Hopfall.ini"), 0);
    EXPECT_EQ(std::system("test -z \"$(ls -A)\""), 0) << c.name << ": nothing is left beside it";
  }
}

// The rewrite goes through a temporary file beside the settings file, renamed into place: other
// sections, comments, a byte order mark and a long line keep their bytes (line ends become CR LF),
// the file keeps its permissions, and no temporary file is left.
TEST_F(ProfileFile, WritingThroughATemporaryFileKeepsEverythingElse) {
  const std::string note(30000, 'n');
  WriteFile("Hopfall.ini", "\xEF\xBB\xBF; mine\n[Other]\nCHRNUM=1\n[hopfall2]\nNOTE=" + note +
                               "\nCHRNUM=7\n\n[Last]\nB=2");
  ASSERT_EQ(chmod("Hopfall.ini", 0640), 0);
  EXPECT_EQ(WriteKey("CHRNUM", "150"), 1);
  EXPECT_EQ(WriteKey("PTNNUM", "2"), 1);
  EXPECT_EQ(ReadFile("Hopfall.ini"),
            "\xEF\xBB\xBF; mine\r\n[Other]\r\nCHRNUM=1\r\n[hopfall2]\r\nNOTE=" + note +
                "\r\nCHRNUM=150\r\nPTNNUM=2\r\n\r\n[Last]\r\nB=2\r\n");
  struct stat info;
  ASSERT_EQ(stat("Hopfall.ini", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(std::system("test \"$(ls -A)\" = Hopfall.ini"), 0) << "a temporary file is left";
}

// The write in a child process with a file size limit (SIGXFSZ ignored, so the write fails as on a
// full disk): 1 or 0 as the write returned, -1 when the child did not end normally.
int WriteKeysUnderAFileSizeLimit(rlim_t bytes) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    const char* const values[] = {"150", "2", "3", "2", "2"};
    _exit(PlatformProfileWriteStrings("HOPFALL2", kSixKeys, values, 5, ".\\Hopfall.ini"));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A save that cannot be written whole (a file size limit cuts the copy short) saves nothing: the
// file stays the same file with the same bytes, and nothing is left beside it.
TEST_F(ProfileFile, ASaveThatCannotBeWrittenWholeLeavesTheFileAsItWas) {
  const std::string text = "[Other]\n" + Repeated("K=1\n", 24000) + "[HOPFALL2]\nCHRNUM=7\n";
  WriteFile("Hopfall.ini", text);
  struct stat before;
  ASSERT_EQ(stat("Hopfall.ini", &before), 0);
  EXPECT_EQ(WriteKeysUnderAFileSizeLimit(12000), 0);
  struct stat after;
  ASSERT_EQ(stat("Hopfall.ini", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(ReadFile("Hopfall.ini") == text);
  EXPECT_EQ(std::system("test \"$(ls -A)\" = Hopfall.ini"), 0) << "left over";
}

}  // namespace
