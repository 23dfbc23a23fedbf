#include "platform/soft/profile_text.h"

#include <gtest/gtest.h>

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

}  // namespace
