#include "settings/saver_settings.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

class Settings : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    saverSettings = SaverSettings{0, 0, 0, 0, 0, 0};
  }
};

TEST_F(Settings, NoFileGivesTheDefaults) {
  LoadSettings();
  EXPECT_EQ(saverSettings.chrNum, 100);
  EXPECT_EQ(saverSettings.ptnNum, 1);
  EXPECT_EQ(saverSettings.dirNum, 2);
  EXPECT_EQ(saverSettings.sinNum, 1);
  EXPECT_EQ(saverSettings.fdoNum, 1);
}

struct LoadCase {
  const char* key;
  const char* value;
  int32_t SaverSettings::*field;
  int32_t expected;
};

// Out of range takes the default, never the nearer bound.
TEST_F(Settings, EachKeyIsRangeCheckedOnItsOwn) {
  const LoadCase cases[] = {
      {"CHRNUM", "19", &SaverSettings::chrNum, 100},
      {"CHRNUM", "20", &SaverSettings::chrNum, 20},
      {"CHRNUM", "200", &SaverSettings::chrNum, 200},
      {"CHRNUM", "201", &SaverSettings::chrNum, 100},
      {"CHRNUM", "-5", &SaverSettings::chrNum, 100},
      {"CHRNUM", "many", &SaverSettings::chrNum, 100},
      {"CHRNUM", "", &SaverSettings::chrNum, 100},
      {"CHRNUM", "4294967296", &SaverSettings::chrNum, 100},
      {"PTNNUM", "0", &SaverSettings::ptnNum, 1},
      {"PTNNUM", "2", &SaverSettings::ptnNum, 2},
      {"PTNNUM", "3", &SaverSettings::ptnNum, 1},
      {"DIRNUM", "0", &SaverSettings::dirNum, 2},
      {"DIRNUM", "1", &SaverSettings::dirNum, 1},
      {"DIRNUM", "3", &SaverSettings::dirNum, 3},
      {"DIRNUM", "4", &SaverSettings::dirNum, 2},
      {"SINNUM", "2", &SaverSettings::sinNum, 2},
      {"SINNUM", "3", &SaverSettings::sinNum, 1},
      {"FDONUM", "2", &SaverSettings::fdoNum, 2},
      {"FDONUM", "0", &SaverSettings::fdoNum, 1},
  };
  for (const LoadCase& c : cases) {
    WriteFile("Hopfall.ini", std::string("[HOPFALL2]\r\n") + c.key + "=" + c.value + "\r\n");
    LoadSettings();
    EXPECT_EQ(saverSettings.*c.field, c.expected) << c.key << "=" << c.value;
  }
}

TEST_F(Settings, SavingTheDefaultsCreatesTheFileInKeyOrder) {
  LoadSettings();
  EXPECT_EQ(SaveSettings(), 0);
  EXPECT_EQ(ReadFile("Hopfall.ini"),
            "[HOPFALL2]\r\nCHRNUM=100\r\nPTNNUM=1\r\nDIRNUM=2\r\nSINNUM=1\r\nFDONUM=1\r\n");
}

TEST_F(Settings, SavingKeepsOtherSectionsAndKeysWhereTheyWere) {
  WriteFile("Hopfall.ini",
            "[Mine]\nA=1\n[HOPFALL2]\nFDONUM=2\nNOTE=keep\nCHRNUM=500\n[Tail]\nB=2\n");
  LoadSettings();
  EXPECT_EQ(saverSettings.chrNum, 100);
  EXPECT_EQ(saverSettings.fdoNum, 2);
  saverSettings.dirNum = 3;
  EXPECT_EQ(SaveSettings(), 0);
  EXPECT_EQ(ReadFile("Hopfall.ini"),
            "[Mine]\r\nA=1\r\n[HOPFALL2]\r\nFDONUM=2\r\nNOTE=keep\r\nCHRNUM=100\r\nPTNNUM=1\r\n"
            "DIRNUM=3\r\nSINNUM=1\r\n[Tail]\r\nB=2\r\n");
}

TEST_F(Settings, AFileThatCannotBeWrittenIsReported) {
  ASSERT_EQ(mkdir("Hopfall.ini", 0755), 0);
  LoadSettings();
  EXPECT_EQ(SaveSettings(), 5);
}

}  // namespace
