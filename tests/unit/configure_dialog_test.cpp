// SPDX-License-Identifier: MIT
#include "settings/configure_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "settings/saver_settings.h"
#include "temp_dir.h"

namespace {

// The record the tests load into and save from, as the dialog keeps its own.
SaverSettings saverSettings;

const int kRadioIds[] = {1044, 1045, 1046, 1047, 1048, 1049, 1056, 1057, 1058};

// The radio groups as the dialog manager sees them in the template.
const std::vector<std::vector<int>> kGroups = {
    {1044, 1045}, {1057, 1058}, {1046, 1047, 1056}, {1048, 1049}};

// A dialog with a trackbar that keeps its range and page size like the real one (a position is
// clamped to the range it has when it is set), radio buttons that CheckRadioButton sets over an id
// range, and a count of the calls that change a control.
struct FakeDialog {
  int controlChanges = 0;
  intptr_t minimum = 0;
  intptr_t maximum = 100;
  intptr_t position = 0;
  intptr_t pageSize = 20;
  std::u16string countText;
  std::map<int, bool> checked;
  bool ended = false;
  intptr_t result = -1;
  std::vector<std::string> failedFiles;  // each with " (too large)" when that was the reason
};

intptr_t FakeSendTrackbar(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  FakeDialog* d = static_cast<FakeDialog*>(context);
  (void)wParam;  // redraw or not: nothing a test can see
  if (message != kTrackbarGetPos) ++d->controlChanges;
  switch (message) {
    case kTrackbarSetRange:
      d->minimum = lParam & 0xFFFF;
      d->maximum = (lParam >> 16) & 0xFFFF;
      break;
    case kTrackbarSetPos:
      d->position = lParam < d->minimum ? d->minimum : lParam > d->maximum ? d->maximum : lParam;
      break;
    case kTrackbarSetPageSize:
      d->pageSize = lParam;
      break;
    case kTrackbarGetPos:
      return d->position;
    default:
      break;
  }
  return 0;
}

void FakeSetCountText(void* context, const char16_t* text) {
  FakeDialog* d = static_cast<FakeDialog*>(context);
  d->countText = text;
  ++d->controlChanges;
}

void FakeCheckRadioButton(void* context, int firstId, int lastId, int checkId) {
  FakeDialog* d = static_cast<FakeDialog*>(context);
  ++d->controlChanges;
  for (int id : kRadioIds) {
    if (id >= firstId && id <= lastId) d->checked[id] = id == checkId;
  }
}

void FakeEndDialog(void* context, intptr_t result) {
  FakeDialog* d = static_cast<FakeDialog*>(context);
  d->ended = true;
  d->result = result;
}

void FakeReportSaveFailure(void* context, const char* fileName, bool tooLarge) {
  FakeDialog* d = static_cast<FakeDialog*>(context);
  d->failedFiles.push_back(std::string(fileName) + (tooLarge ? " (too large)" : ""));
}

const std::u16string kSpace = u"\u3000";
const std::string kDefaultFile =
    "[HOPFALL2]\r\nCHRNUM=100\r\nPTNNUM=1\r\nDIRNUM=2\r\nSINNUM=1\r\nFDONUM=1\r\n";

class ConfigureDialog : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    saverSettings = SaverSettings{0, 0, 0, 0, 0, 0, 0, 0};
  }
  intptr_t Send(uint32_t message, uintptr_t wParam = 0) {
    const ConfigureDialogOps ops = {&fake_,
                                    &saverSettings,
                                    FakeSendTrackbar,
                                    FakeSetCountText,
                                    FakeCheckRadioButton,
                                    FakeEndDialog,
                                    FakeReportSaveFailure};
    return ConfigureDialogMessage(&ops, message, wParam, 0);
  }
  intptr_t Open() { return Send(kMessageInitDialog); }
  intptr_t Command(uintptr_t id) { return Send(kMessageCommand, id); }
  // The user drags or pages the trackbar; the trackbar then tells the dialog.
  intptr_t MoveTo(intptr_t position) {
    fake_.position = position;
    return Send(kMessageHScroll, 5 /* TB_THUMBTRACK */);
  }
  intptr_t Page(int direction) {
    intptr_t p = fake_.position + direction * fake_.pageSize;
    fake_.position = p < fake_.minimum ? fake_.minimum : p > fake_.maximum ? fake_.maximum : p;
    return Send(kMessageHScroll, direction > 0 ? 3 /* TB_PAGEDOWN */ : 2 /* TB_PAGEUP */);
  }
  std::vector<int> Checked() {
    std::vector<int> ids;
    for (const auto& [id, on] : fake_.checked) {
      if (on) ids.push_back(id);
    }
    return ids;
  }
  static bool Exists(const char* name) {
    struct stat info;
    return stat(name, &info) == 0;
  }
  FakeDialog fake_;
};

// The trackbar gets its range before its position (the fake clamps a position to the range it
// has then, as the real one does), pages of 100, and the text shows the count.
TEST_F(ConfigureDialog, OpeningWithNoFileShowsTheDefaults) {
  EXPECT_EQ(Open(), 1);
  EXPECT_EQ(fake_.minimum, 20);
  EXPECT_EQ(fake_.maximum, 200);
  EXPECT_EQ(fake_.pageSize, 100);
  EXPECT_EQ(fake_.countText, u"100" + kSpace);
  EXPECT_EQ(fake_.position, 100);
  EXPECT_EQ(Checked(), (std::vector<int>{1044, 1047, 1048, 1057}));
  EXPECT_FALSE(Exists("Hopfall.ini"));
}

struct OpenCase {
  const char* file;
  intptr_t position;
  const char16_t* count;
  std::vector<int> checked;  // ascending
};

// The file's values (bad ones as their defaults) arrive in the controls, with exactly one button
// checked in every group: the direction range also clears the fade buttons.
TEST_F(ConfigureDialog, OpeningShowsTheFileWithOneButtonPerGroup) {
  const OpenCase cases[] = {
      {"[HOPFALL2]\nCHRNUM=500\nDIRNUM=7\n", 100, u"100", {1044, 1047, 1048, 1057}},
      {"[HOPFALL2]\nCHRNUM=20\nPTNNUM=2\nDIRNUM=3\nSINNUM=2\nFDONUM=2\n",
       20,
       u"20",
       {1045, 1049, 1056, 1058}},
      {"[HOPFALL2]\nCHRNUM=200\nDIRNUM=1\nFDONUM=1\n", 200, u"200", {1044, 1046, 1048, 1057}},
  };
  for (const OpenCase& c : cases) {
    WriteFile("Hopfall.ini", c.file);
    fake_ = FakeDialog{};
    EXPECT_EQ(Open(), 1) << c.file;
    EXPECT_EQ(fake_.position, c.position) << c.file;
    EXPECT_EQ(fake_.countText, c.count + kSpace) << c.file;
    EXPECT_EQ(Checked(), c.checked) << c.file;
    for (const std::vector<int>& group : kGroups) {
      int on = 0;
      for (int id : group) on += fake_.checked[id] ? 1 : 0;
      EXPECT_EQ(on, 1) << c.file << " group of " << group[0];
    }
  }
}

TEST_F(ConfigureDialog, OkAfterOpeningABadFileWritesTheDefaultsItShowed) {
  WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=500\r\nDIRNUM=7\r\n");
  Open();
  EXPECT_EQ(Command(kIdOk), 1);
  EXPECT_EQ(fake_.result, 1);
  EXPECT_EQ(ReadFile("Hopfall.ini"),
            "[HOPFALL2]\r\nCHRNUM=100\r\nDIRNUM=2\r\nPTNNUM=1\r\nSINNUM=1\r\nFDONUM=1\r\n");
}

struct RadioCase {
  uintptr_t wParam;
  int32_t SaverSettings::*field;
  int32_t value;
};

// A click stores the button's value at once and writes nothing; the notification code in the high
// word does not matter.
TEST_F(ConfigureDialog, EachRadioButtonStoresItsValue) {
  const RadioCase cases[] = {
      {1044, &SaverSettings::ptnNum, 1}, {1045, &SaverSettings::ptnNum, 2},
      {1046, &SaverSettings::dirNum, 1}, {1047, &SaverSettings::dirNum, 2},
      {1056, &SaverSettings::dirNum, 3}, {1057, &SaverSettings::sinNum, 1},
      {1058, &SaverSettings::sinNum, 2}, {1048, &SaverSettings::fdoNum, 1},
      {1049, &SaverSettings::fdoNum, 2}, {(1u << 16) | 1045, &SaverSettings::ptnNum, 2},
  };
  for (const RadioCase& c : cases) {
    saverSettings = SaverSettings{150, 9, 9, 9, 9, 0, 0, 0};
    SaverSettings expected = saverSettings;
    expected.*c.field = c.value;
    EXPECT_EQ(Command(c.wParam), 0) << c.wParam;
    EXPECT_EQ(saverSettings.chrNum, expected.chrNum) << c.wParam;
    EXPECT_EQ(saverSettings.ptnNum, expected.ptnNum) << c.wParam;
    EXPECT_EQ(saverSettings.dirNum, expected.dirNum) << c.wParam;
    EXPECT_EQ(saverSettings.sinNum, expected.sinNum) << c.wParam;
    EXPECT_EQ(saverSettings.fdoNum, expected.fdoNum) << c.wParam;
  }
  EXPECT_EQ(fake_.controlChanges, 0);
  EXPECT_FALSE(Exists("Hopfall.ini"));
}

// Ids in the gap between the fade and right-drift buttons, the trackbar's and the text's, and
// others: not handled, nothing changes.
TEST_F(ConfigureDialog, OtherCommandsAreNotHandled) {
  for (uintptr_t id : {0, 3, 1042, 1043, 1050, 1051, 1052, 1053, 1054, 1055, 1059}) {
    saverSettings = SaverSettings{150, 2, 3, 2, 2, 0, 1, 0};
    EXPECT_EQ(Command(id), 0) << id;
    EXPECT_EQ(saverSettings.chrNum, 150) << id;
    EXPECT_EQ(saverSettings.ptnNum, 2) << id;
    EXPECT_EQ(saverSettings.dirNum, 3) << id;
    EXPECT_EQ(saverSettings.sinNum, 2) << id;
    EXPECT_EQ(saverSettings.fdoNum, 2) << id;
  }
  EXPECT_EQ(fake_.controlChanges, 0);
  EXPECT_FALSE(Exists("Hopfall.ini"));
}

struct TrackbarStep {
  int page;  // -1 or +1 pages; 0 drags to `dragTo`
  intptr_t dragTo;
  int32_t expected;
  const char16_t* count;
};

// Pages of 100 stop at the ends of 20..200, and the text follows every move; the trackbar itself
// is only read (setting it back would fight the user's drag).
TEST_F(ConfigureDialog, TheCountFollowsTheTrackbar) {
  Open();
  const TrackbarStep steps[] = {
      {+1, 0, 200, u"200"}, {+1, 0, 200, u"200"},  {-1, 0, 100, u"100"},
      {-1, 0, 20, u"20"},   {-1, 0, 20, u"20"},    {0, 57, 57, u"57"},
      {+1, 0, 157, u"157"}, {0, 200, 200, u"200"}, {0, 20, 20, u"20"},
  };
  for (const TrackbarStep& s : steps) {
    fake_.controlChanges = 0;
    EXPECT_EQ(s.page != 0 ? Page(s.page) : MoveTo(s.dragTo), 0);
    EXPECT_EQ(saverSettings.chrNum, s.expected);
    EXPECT_EQ(fake_.position, s.expected);
    EXPECT_EQ(fake_.countText, s.count + kSpace);
    EXPECT_EQ(fake_.controlChanges, 1) << "only the text changes";
  }
  EXPECT_FALSE(Exists("Hopfall.ini"));
}

struct OkCase {
  const char* before;  // null: no file
  const char* after;
};

// OK writes all five keys, changed or not, in their order; where the working folder has no file
// it creates the user's own, and it leaves other sections and keys where they were.
TEST_F(ConfigureDialog, OkSavesAllFiveKeysAndEndsWithOne) {
  const OkCase cases[] = {
      {nullptr, "[HOPFALL2]\r\nCHRNUM=150\r\nPTNNUM=2\r\nDIRNUM=3\r\nSINNUM=1\r\nFDONUM=2\r\n"},
      {"[Other]\r\nX=1\r\n[HOPFALL2]\r\nSINNUM=1\r\nNOTE=mine\r\n[Last]\r\nY=2\r\n",
       "[Other]\r\nX=1\r\n[HOPFALL2]\r\nSINNUM=1\r\nNOTE=mine\r\nCHRNUM=150\r\nPTNNUM=2\r\n"
       "DIRNUM=3\r\nFDONUM=2\r\n[Last]\r\nY=2\r\n"},
  };
  for (const OkCase& c : cases) {
    std::remove("Hopfall.ini");
    std::remove(UserSettingsFile().c_str());
    if (c.before != nullptr) WriteFile("Hopfall.ini", c.before);
    fake_ = FakeDialog{};
    Open();
    Command(1045);
    Command(1056);
    Command(1049);
    MoveTo(150);
    EXPECT_EQ(Command(kIdOk), 1);
    EXPECT_TRUE(fake_.ended);
    EXPECT_EQ(fake_.result, 1);
    EXPECT_TRUE(fake_.failedFiles.empty());
    EXPECT_EQ(ReadFile(c.before != nullptr ? "Hopfall.ini" : UserSettingsFile()), c.after);
  }
}

TEST_F(ConfigureDialog, OkWithoutChangesStillWritesEveryKey) {
  Open();
  EXPECT_EQ(Command(kIdOk), 1);
  EXPECT_EQ(fake_.result, 1);
  EXPECT_EQ(ReadFile(UserSettingsFile()), kDefaultFile);
  EXPECT_FALSE(Exists("Hopfall.ini")) << "nothing written in the working folder";
}

// Cancel after changes ends with 0 and leaves the file, or its absence, as it was.
TEST_F(ConfigureDialog, CancelWritesNothingAndEndsWithZero) {
  for (const char* before : {static_cast<const char*>(nullptr), "[HOPFALL2]\nCHRNUM=30\n"}) {
    std::remove("Hopfall.ini");
    if (before != nullptr) WriteFile("Hopfall.ini", before);
    fake_ = FakeDialog{};
    Open();
    Command(1045);
    MoveTo(180);
    EXPECT_EQ(Command(0x00010000 | kIdCancel), 1);
    EXPECT_TRUE(fake_.ended);
    EXPECT_EQ(fake_.result, 0);
    if (before == nullptr) {
      EXPECT_FALSE(Exists("Hopfall.ini"));
      EXPECT_FALSE(Exists(UserSettingsFile().c_str()));
    } else {
      EXPECT_EQ(ReadFile("Hopfall.ini"), before);
    }
  }
}

// A settings file that cannot be written is reported by name and reason (a file past the size
// limit apart from one that cannot be written at all), and the dialog stays open: OK again once
// the obstacle is gone saves and closes, and Cancel still closes with 0.
TEST_F(ConfigureDialog, AFailedSaveIsReportedAndTheDialogStaysOpen) {
  const std::string pastTheLimit = "[HOPFALL2]\r\nCHRNUM=30\r\n" + std::string(32768, '\n');
  const std::string userFolder = dir_ + "/config/hopfall";
  const struct {
    const char* name;
    bool tooLarge;
    bool cancel;  // Cancel after the report, else OK once the obstacle is gone
  } cases[] = {
      {"a file past the limit", true, false},
      {"a user's folder that cannot be made", false, false},
      {"a file past the limit, then Cancel", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system("rm -rf Hopfall.ini config"), 0);
    std::string reported;
    if (c.tooLarge) {
      WriteFile("Hopfall.ini", pastTheLimit);
      reported = std::string(kSettingsFileName) + " (too large)";
    } else {
      ASSERT_EQ(mkdir("config", 0755), 0);
      WriteFile(userFolder, "a file where the folder would be");
      reported = userFolder + "/Hopfall.ini";
    }
    fake_ = FakeDialog{};
    Open();
    Command(1058);
    EXPECT_EQ(Command(kIdOk), 1);
    EXPECT_FALSE(fake_.ended);
    EXPECT_EQ(fake_.failedFiles, (std::vector<std::string>{reported}));
    if (c.tooLarge) {
      EXPECT_EQ(ReadFile("Hopfall.ini"), pastTheLimit);
    }
    if (c.cancel) {
      EXPECT_EQ(Command(kIdCancel), 1);
      EXPECT_EQ(fake_.result, 0);
      continue;
    }
    ASSERT_EQ(std::system("rm -rf Hopfall.ini config"), 0);
    EXPECT_EQ(Command(kIdOk), 1);
    EXPECT_EQ(fake_.result, 1);
    EXPECT_EQ(fake_.failedFiles.size(), 1u);
    EXPECT_EQ(ReadFile(UserSettingsFile()),
              "[HOPFALL2]\r\nCHRNUM=100\r\nPTNNUM=1\r\nDIRNUM=2\r\nSINNUM=2\r\nFDONUM=1\r\n");
  }
}

// Messages the dialog leaves to the dialog manager.
TEST_F(ConfigureDialog, OtherMessagesAreNotHandled) {
  for (uint32_t message : {0x0002u, 0x000Fu, 0x0010u, 0x0115u, 0x0112u}) {
    EXPECT_EQ(Send(message, kIdOk), 0) << message;
  }
  EXPECT_EQ(fake_.controlChanges, 0);
  EXPECT_FALSE(fake_.ended);
  EXPECT_FALSE(Exists("Hopfall.ini"));
}

}  // namespace
