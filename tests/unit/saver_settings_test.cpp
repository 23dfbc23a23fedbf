// SPDX-License-Identifier: MIT
#include "settings/saver_settings.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace {

// The record the tests load into and save from, as a run or the dialog keeps its own.
SaverSettings saverSettings;
SettingsPath settingsPath;

class Settings : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    saverSettings = SaverSettings{0, 0, 0, 0, 0, 0, 0, 0};
  }
};

struct LoadCase {
  const char* name;
  std::string text;        // the whole file
  SaverSettings expected;  // isPreview not compared
};

const SaverSettings kDefaults{100, 1, 2, 1, 1, 0, 1, 0};

// One key at a time, with the other four at their defaults.
std::string OneKey(const char* key, const char* value) {
  return std::string("[HOPFALL2]\r\n") + key + "=" + value + "\r\n";
}

// ASCII text as UTF-16 little endian, after `mark`.
std::string LittleEndianUtf16(const std::string& mark, const std::string& text) {
  std::string bytes = mark;
  for (char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

SaverSettings With(int32_t SaverSettings::*field, int32_t value) {
  SaverSettings s = kDefaults;
  s.*field = value;
  return s;
}

TEST_F(Settings, NoFileGivesTheDefaults) {
  LoadSettings(&saverSettings);
  EXPECT_EQ(saverSettings.chrNum, 100);
  EXPECT_EQ(saverSettings.ptnNum, 1);
  EXPECT_EQ(saverSettings.dirNum, 2);
  EXPECT_EQ(saverSettings.sinNum, 1);
  EXPECT_EQ(saverSettings.fdoNum, 1);
}

// Every file a person or a damaged disk can leave behind: each key is range-checked on its own
// (out of range takes the default, never the nearer bound), and whatever the reader cannot make
// sense of is a missing key.
TEST_F(Settings, LoadGivesTheValidValuesAndDefaultsForTheRest) {
  // 30 KB of 80-column lines: with the section after it, within the limit; with 8 KB more, past it.
  std::string big(30 * 1024, 'x');
  for (size_t i = 79; i < big.size(); i += 80) big[i] = '\n';
  const std::string tooBig = big + std::string(8 * 1024, '\n');
  const std::string binaryBefore("\x00\xff\xfe[HOPFALL2]\x00\nCHRNUM=150\n", 26);
  const std::string binaryInside(
      "[HOPFALL2]\n\x00\xff\nCHRNUM=150\n\x01\x02=\x03\nDIRNUM=\x80\x81\n", 40);
  const LoadCase cases[] = {
      {"CHRNUM 19", OneKey("CHRNUM", "19"), kDefaults},
      {"CHRNUM 20", OneKey("CHRNUM", "20"), With(&SaverSettings::chrNum, 20)},
      {"CHRNUM 200", OneKey("CHRNUM", "200"), With(&SaverSettings::chrNum, 200)},
      {"CHRNUM 201", OneKey("CHRNUM", "201"), kDefaults},
      {"CHRNUM -5", OneKey("CHRNUM", "-5"), kDefaults},
      {"CHRNUM letters", OneKey("CHRNUM", "many"), kDefaults},
      {"CHRNUM empty", OneKey("CHRNUM", ""), kDefaults},
      {"CHRNUM 2^32", OneKey("CHRNUM", "4294967296"), kDefaults},
      {"PTNNUM 0", OneKey("PTNNUM", "0"), kDefaults},
      {"PTNNUM 2", OneKey("PTNNUM", "2"), With(&SaverSettings::ptnNum, 2)},
      {"PTNNUM 3", OneKey("PTNNUM", "3"), kDefaults},
      {"DIRNUM 0", OneKey("DIRNUM", "0"), kDefaults},
      {"DIRNUM 1", OneKey("DIRNUM", "1"), With(&SaverSettings::dirNum, 1)},
      {"DIRNUM 3", OneKey("DIRNUM", "3"), With(&SaverSettings::dirNum, 3)},
      {"DIRNUM 4", OneKey("DIRNUM", "4"), kDefaults},
      {"SINNUM 2", OneKey("SINNUM", "2"), With(&SaverSettings::sinNum, 2)},
      {"SINNUM 3", OneKey("SINNUM", "3"), kDefaults},
      {"FDONUM 2", OneKey("FDONUM", "2"), With(&SaverSettings::fdoNum, 2)},
      {"FDONUM 0", OneKey("FDONUM", "0"), kDefaults},
      {"MONNUM 1", OneKey("MONNUM", "1"), kDefaults},
      {"MONNUM 2", OneKey("MONNUM", "2"), With(&SaverSettings::monNum, 2)},
      {"MONNUM 0", OneKey("MONNUM", "0"), kDefaults},
      {"MONNUM 3", OneKey("MONNUM", "3"), kDefaults},
      {"SCALE 0, from the display", OneKey("SCALE", "0"), kDefaults},
      {"SCALE 1", OneKey("SCALE", "1"), With(&SaverSettings::scale, 1)},
      {"SCALE 4", OneKey("SCALE", "4"), With(&SaverSettings::scale, 4)},
      {"SCALE 5", OneKey("SCALE", "5"), kDefaults},
      {"SCALE -2", OneKey("SCALE", "-2"), kDefaults},
      {"SCALE 2x", OneKey("SCALE", "2x"), With(&SaverSettings::scale, 2)},
      {"MONNUM with the others",
       "[HOPFALL2]\nCHRNUM=150\nMONNUM=2\nFDONUM=2\n",
       {150, 1, 2, 1, 2, 0, 2, 0}},
      {"huge numbers", "[HOPFALL2]\nCHRNUM=4294967396\nPTNNUM=99999999999999999999\n", kDefaults},
      {"huge negative", "[HOPFALL2]\nCHRNUM=-4294967196\n", kDefaults},
      {"binary bytes hiding the header", binaryBefore, kDefaults},
      {"binary bytes in the section", binaryInside, {150, 1, 2, 1, 1, 0, 1, 0}},
      {"missing =", "[HOPFALL2]\nCHRNUM 150\nPTNNUM\n=2\n", kDefaults},
      {"duplicate keys", "[HOPFALL2]\nCHRNUM=30\nCHRNUM=40\n", {30, 1, 2, 1, 1, 0, 1, 0}},
      {"duplicate sections",
       "[HOPFALL2]\nSINNUM=2\n[HOPFALL2]\nSINNUM=1\nFDONUM=2\n",
       {100, 1, 2, 2, 1, 0, 1, 0}},
      {"30 KB before the section", big + "\n[HOPFALL2]\nCHRNUM=42\n", {42, 1, 2, 1, 1, 0, 1, 0}},
      {"past the size limit", tooBig + "\n[HOPFALL2]\nCHRNUM=42\n", kDefaults},
      {"UTF-16 with its byte order mark",
       LittleEndianUtf16("\xFF\xFE", "[HOPFALL2]\r\nDIRNUM=3\r\n"),
       {100, 1, 3, 1, 1, 0, 1, 0}},
      {"CRLF", "[HOPFALL2]\r\nDIRNUM=3\r\nFDONUM=2\r\n", {100, 1, 3, 1, 2, 0, 1, 0}},
      {"LF", "[HOPFALL2]\nDIRNUM=3\nFDONUM=2\n", {100, 1, 3, 1, 2, 0, 1, 0}},
      {"byte order mark", "\xEF\xBB\xBF[HOPFALL2]\nPTNNUM=2\n", {100, 2, 2, 1, 1, 0, 1, 0}},
      {"no line end at all", "[HOPFALL2]", kDefaults},
      {"only a bracket", "[", kDefaults},
      {"empty file", "", kDefaults},
  };
  for (const LoadCase& c : cases) {
    WriteFile("Hopfall.ini", c.text);
    saverSettings = SaverSettings{-1, -1, -1, -1, -1, 0, -1, -1};
    LoadSettings(&saverSettings);
    EXPECT_EQ(saverSettings.chrNum, c.expected.chrNum) << c.name;
    EXPECT_EQ(saverSettings.ptnNum, c.expected.ptnNum) << c.name;
    EXPECT_EQ(saverSettings.dirNum, c.expected.dirNum) << c.name;
    EXPECT_EQ(saverSettings.sinNum, c.expected.sinNum) << c.name;
    EXPECT_EQ(saverSettings.fdoNum, c.expected.fdoNum) << c.name;
    EXPECT_EQ(saverSettings.monNum, c.expected.monNum) << c.name;
    EXPECT_EQ(saverSettings.scale, c.expected.scale) << c.name;
  }
}

TEST_F(Settings, SavingTheDefaultsCreatesTheFileInKeyOrder) {
  LoadSettings(&saverSettings);
  EXPECT_EQ(SaveSettings(saverSettings), 0);
  EXPECT_EQ(ReadFile(UserSettingsFile()),
            "[HOPFALL2]\r\nCHRNUM=100\r\nPTNNUM=1\r\nDIRNUM=2\r\nSINNUM=1\r\nFDONUM=1\r\n");
}

TEST_F(Settings, SavingKeepsOtherSectionsAndKeysWhereTheyWere) {
  WriteFile("Hopfall.ini",
            "[Mine]\nA=1\n[HOPFALL2]\nFDONUM=2\nNOTE=keep\nCHRNUM=500\n[Tail]\nB=2\n");
  LoadSettings(&saverSettings);
  EXPECT_EQ(saverSettings.chrNum, 100);
  EXPECT_EQ(saverSettings.fdoNum, 2);
  saverSettings.dirNum = 3;
  EXPECT_EQ(SaveSettings(saverSettings), 0);
  EXPECT_EQ(ReadFile("Hopfall.ini"),
            "[Mine]\r\nA=1\r\n[HOPFALL2]\r\nFDONUM=2\r\nNOTE=keep\r\nCHRNUM=100\r\nPTNNUM=1\r\n"
            "DIRNUM=3\r\nSINNUM=1\r\n[Tail]\r\nB=2\r\n");
}

// The dialog has no control for the monitors or the scale: saving neither writes MONNUM or SCALE
// nor disturbs them.
TEST_F(Settings, SavingLeavesTheMonitorChoiceAndScaleAsTheFileHasThem) {
  const struct {
    const char* file;
    const char* saved;
  } cases[] = {
      {"", "[HOPFALL2]\r\nCHRNUM=100\r\nPTNNUM=1\r\nDIRNUM=2\r\nSINNUM=1\r\nFDONUM=1\r\n"},
      {"[HOPFALL2]\nMONNUM=2\n",
       "[HOPFALL2]\r\nMONNUM=2\r\nCHRNUM=100\r\nPTNNUM=1\r\nDIRNUM=2\r\nSINNUM=1\r\nFDONUM=1\r\n"},
      {"[HOPFALL2]\nSCALE=3\n",
       "[HOPFALL2]\r\nSCALE=3\r\nCHRNUM=100\r\nPTNNUM=1\r\nDIRNUM=2\r\nSINNUM=1\r\nFDONUM=1\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile("Hopfall.ini", c.file);
    LoadSettings(&saverSettings);
    // Not the file's values: still unwritten.
    saverSettings.monNum = kMonitorsAll;
    saverSettings.scale = 2;
    EXPECT_EQ(SaveSettings(saverSettings), 0);
    EXPECT_EQ(ReadFile("Hopfall.ini"), c.saved) << c.file;
  }
}

// Where the settings live. The working folder's Hopfall.ini wherever it exists; otherwise the
// user's own file, whatever the working folder (one that takes files, or one removed while we
// stand in it, which refuses even root), made with its folder on the first save, so the dialog
// and the saver meet from any folder; nothing is ever written into the working folder to find
// out; and a failed save when the user's file cannot be written.
class SettingsLocation : public Settings {
 protected:
  void SetUp() override {
    Settings::SetUp();
    configHome_ = dir_ + "/config";
    userFile_ = UserSettingsFile();
  }
  // Stands in a folder that can take no new file.
  void EnterGoneFolder() {
    const std::string gone = dir_ + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
  }
  // The names in the working folder.
  static std::vector<std::string> Entries() {
    std::vector<std::string> names;
    DIR* folder = opendir(".");
    if (folder == nullptr) return names;
    while (dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string configHome_;
  std::string userFile_;
};

TEST_F(SettingsLocation, AFileInTheWorkingFolderIsKept) {
  WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=30\r\n");
  EXPECT_STREQ(SettingsFileName(&settingsPath), kSettingsFileName);
  LoadSettings(&saverSettings);
  EXPECT_EQ(saverSettings.chrNum, 30);
  saverSettings.chrNum = 60;
  EXPECT_EQ(SaveSettings(saverSettings), 0);
  EXPECT_NE(ReadFile("Hopfall.ini").find("CHRNUM=60"), std::string::npos);
  struct stat info;
  EXPECT_NE(stat(configHome_.c_str(), &info), 0) << "nothing made elsewhere";
}

TEST_F(SettingsLocation, WithoutOneTheUsersOwnFileFromAnyFolder) {
  for (bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "a folder that takes no files" : "a folder that takes files");
    if (gone) EnterGoneFolder();
    EXPECT_EQ(std::string(SettingsFileName(&settingsPath)), userFile_);
    saverSettings = SaverSettings{0, 0, 0, 0, 0, 0, 0, 0};
    LoadSettings(&saverSettings);  // the saved file, or the defaults and no folder made by reading
    if (!gone) {
      EXPECT_EQ(saverSettings.chrNum, 100);
      struct stat info;
      EXPECT_NE(stat(configHome_.c_str(), &info), 0);
      saverSettings.chrNum = 150;
      saverSettings.ptnNum = kBackgroundBlack;
      EXPECT_EQ(SaveSettings(saverSettings), 0);
      EXPECT_EQ(ReadFile(userFile_),
                "[HOPFALL2]\r\nCHRNUM=150\r\nPTNNUM=2\r\nDIRNUM=2\r\nSINNUM=1\r\nFDONUM=1\r\n");
      EXPECT_EQ(Entries(), std::vector<std::string>{"config"}) << "nothing in the working folder";
    } else {
      EXPECT_EQ(saverSettings.chrNum, 150) << "the saver started from another folder reads it";
      EXPECT_EQ(saverSettings.ptnNum, kBackgroundBlack);
    }
  }
}

TEST_F(SettingsLocation, WithoutAHomeTheWorkingFolder) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_STREQ(SettingsFileName(&settingsPath), kSettingsFileName);
  LoadSettings(&saverSettings);
  EXPECT_EQ(SaveSettings(saverSettings), 0);
  EXPECT_NE(ReadFile("Hopfall.ini").find("CHRNUM=100"), std::string::npos);
}

TEST_F(SettingsLocation, WhenTheUsersFileCannotBeWrittenTheSaveFails) {
  ASSERT_EQ(mkdir(configHome_.c_str(), 0755), 0);
  WriteFile(configHome_ + "/hopfall", "a file where the folder would be");
  LoadSettings(&saverSettings);
  EXPECT_EQ(SaveSettings(saverSettings), 5);
}

// Something at ./Hopfall.ini that is no settings file (a folder, a FIFO, a dangling link) does not
// hide the user's own file: the run reads it and the dialog saves to it, and what is there stays.
TEST_F(SettingsLocation, WhatIsNoSettingsFileInTheWorkingFolderDoesNotHideTheUsersOwn) {
  for (const char* layout :
       {"mkdir Hopfall.ini", "mkfifo Hopfall.ini", "ln -s gone.ini Hopfall.ini"}) {
    SCOPED_TRACE(layout);
    ASSERT_EQ(std::system(("rm -rf Hopfall.ini config && " + std::string(layout)).c_str()), 0);
    struct stat before;
    ASSERT_EQ(lstat("Hopfall.ini", &before), 0);
    EXPECT_EQ(std::string(SettingsFileName(&settingsPath)), userFile_);
    saverSettings.chrNum = 150;
    EXPECT_EQ(SaveSettings(saverSettings), 0);
    saverSettings = SaverSettings{0, 0, 0, 0, 0, 0, 0, 0};
    LoadSettings(&saverSettings);
    EXPECT_EQ(saverSettings.chrNum, 150);
    struct stat after;
    ASSERT_EQ(lstat("Hopfall.ini", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

// A file past the size limit is the user's file, left as it is: the run takes the defaults and
// the save says the file is too large, apart from a file that cannot be written.
TEST_F(Settings, AFilePastTheLimitIsReportedAsTooLarge) {
  const std::string pastTheLimit = "[HOPFALL2]\r\nCHRNUM=42\r\n" + std::string(32768, '\n');
  WriteFile("Hopfall.ini", pastTheLimit);
  LoadSettings(&saverSettings);
  EXPECT_EQ(saverSettings.chrNum, 100);
  saverSettings.chrNum = 150;
  EXPECT_EQ(SaveSettings(saverSettings), kSaveTooLarge);
  EXPECT_TRUE(ReadFile("Hopfall.ini") == pastTheLimit);
}

}  // namespace
