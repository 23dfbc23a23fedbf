// SPDX-License-Identifier: MIT
// `hopfall render` writing its files: each appears under its name only when whole; a failed or
// stopped run removes only what it made and says how far it got; a symbolic link is written
// through, never removed; inputs that are not regular files are refused at once, never waited on.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless_render.h"
#include "render_child.h"
#include "temp_dir.h"

namespace {

using Args = std::vector<std::string>;

constexpr off_t kBmp64x48 = 54 + 64 * 48 * 4;  // one 64x48 frame at 32 bits

class RenderOutput : public InTempDir {
 protected:
  // Every entry of a folder, hidden ones too, with what it is: "name" for a file of that many
  // bytes ("name 12342"), "name -> target" for a link, "name/" for a folder.
  static std::vector<std::string> Listing(const std::string& folder = ".") {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "/" + name;
      struct stat info {};
      lstat(path.c_str(), &info);
      if (S_ISLNK(info.st_mode)) {
        char target[256] = {};
        readlink(path.c_str(), target, sizeof target - 1);
        names.push_back(name + " -> " + target);
      } else if (S_ISDIR(info.st_mode)) {
        names.push_back(name + "/");
      } else {
        names.push_back(name + " " + std::to_string(info.st_size));
      }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t ModeOf(const char* path) {
    struct stat info {};
    stat(path, &info);
    return info.st_mode & 07777;
  }
};

// A full disk (a link to /dev/full) and a file size limit (EFBIG, SIGXFSZ ignored by the run):
// exit 1, one line that says what failed and how many frames were written; the frames written
// before stay whole, the link stays a link, an older GIF stays as it was, no temporary file stays.
TEST_F(RenderOutput, AFailedWriteLeavesOnlyWholeFiles) {
  const struct {
    const char* name;
    Args args;
    const char* link;  // a name made a link to /dev/full first, or null
    rlim_t fileSizeLimit;
    const char* says;
    std::vector<std::string> after;
    const char* fifo;  // a name made a FIFO no one reads first, or null
  } cases[] = {
      {"third frame on a full disk",
       {"--out", "f%d.bmp", "--frames", "4", "--size", "64x48"},
       "f3.bmp",
       0,
       "cannot write 'f3.bmp': No space left on device; 2 of 4 frames were written before it",
       {"f1.bmp 12342", "f2.bmp 12342", "f3.bmp -> /dev/full", "old.gif 3"},
       nullptr},
      {"second frame a FIFO no one reads",
       {"--out", "f%d.bmp", "--frames", "3", "--size", "64x48"},
       nullptr,
       0,
       "cannot write 'f2.bmp': a FIFO no one reads; 1 of 3 frames was written before it",
       {"f1.bmp 12342", "f2.bmp 0", "old.gif 3"},
       "f2.bmp"},
      {"a GIF on a full disk",
       {"--out", "a.gif", "--frames", "3", "--size", "64x48"},
       "a.gif",
       0,
       "cannot write 'a.gif': No space left on device; stopped at frame 3 of 3",
       {"a.gif -> /dev/full", "old.gif 3"},
       nullptr},
      {"a bitmap over the file size limit",
       {"--out", "f%d.bmp", "--frames", "2", "--size", "64x48"},
       nullptr,
       4096,
       "cannot write 'f1.bmp': File too large; no frame was written",
       {"old.gif 3"},
       nullptr},
      {"a PNG over the file size limit",
       {"--out", "f%d.png", "--frames", "2", "--size", "160x120"},
       nullptr,
       4096,
       "cannot write 'f1.png': File too large; no frame was written",
       {"old.gif 3"},
       nullptr},
      {"a GIF over the file size limit, in place of an older one",
       {"--out", "old.gif", "--frames", "3", "--size", "160x120"},
       nullptr,
       4096,
       "cannot write 'old.gif': File too large; no GIF was written",
       {"old.gif 3"},
       nullptr},
  };
  int number = 0;
  for (const auto& c : cases) {
    // Each case in a folder of its own.
    const std::string folder = "case" + std::to_string(++number);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    WriteFile("old.gif", "old");
    if (c.link != nullptr) {
      ASSERT_EQ(symlink("/dev/full", c.link), 0);
    }
    if (c.fifo != nullptr) {
      ASSERT_EQ(mkfifo(c.fifo, 0644), 0);
    }
    Args args = c.args;
    args.insert(args.end(), {"--seed", "9"});
    const RenderEnd end = RenderInChild(args, c.fileSizeLimit);
    EXPECT_EQ(end.exitCode, kRenderFailed) << c.name << ": " << end.stderrText;
    EXPECT_TRUE(OneLine(end.stderrText)) << c.name << ": " << end.stderrText;
    EXPECT_NE(end.stderrText.find(c.says), std::string::npos) << c.name << ": " << end.stderrText;
    EXPECT_EQ(Listing(), c.after) << c.name;
    EXPECT_EQ(ReadFile("old.gif"), "old") << c.name;
    ASSERT_EQ(chdir(".."), 0);
  }
}

// What a finished run leaves: frames that replaced older files keep those files' modes, new ones
// get the usual mode, and a link's target is written while the link stays.
TEST_F(RenderOutput, FilesAreReplacedWholeAndLinksWrittenThrough) {
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  WriteFile("f1.bmp", "old frame");
  ASSERT_EQ(chmod("f1.bmp", 0640), 0);
  WriteFile("sub/real.gif", "old gif");
  ASSERT_EQ(symlink("sub/real.gif", "link.gif"), 0);
  ASSERT_EQ(symlink("sub/new.gif", "ahead.gif"), 0);  // a link to a file still to be made
  const Args common = {"--size", "64x48", "--seed", "9"};
  auto with = [&common](Args args) {
    args.insert(args.end(), common.begin(), common.end());
    return args;
  };
  ASSERT_EQ(RenderInProcess(with({"--out", "f%d.bmp", "--frames", "2"})), kRenderDone);
  ASSERT_EQ(RenderInProcess(with({"--out", "link.gif", "--frames", "2"})), kRenderDone);
  ASSERT_EQ(RenderInProcess(with({"--out", "ahead.gif", "--frames", "2"})), kRenderDone);
  EXPECT_EQ(ModeOf("f1.bmp"), 0640u);
  EXPECT_EQ(ModeOf("f2.bmp"), 0666u & ~mask);
  EXPECT_EQ(ReadFile("sub/real.gif").substr(0, 6), "GIF89a");
  EXPECT_EQ(ReadFile("sub/new.gif"), ReadFile("sub/real.gif"));
  const std::vector<std::string> expected = {"ahead.gif -> sub/new.gif", "f1.bmp 12342",
                                             "f2.bmp 12342", "link.gif -> sub/real.gif", "sub/"};
  EXPECT_EQ(Listing(), expected);
  EXPECT_EQ(Listing("sub"), (std::vector<std::string>{"new.gif 2512", "real.gif 2512"}));
}

// SIGTERM or SIGINT while a GIF or the frames are being written: the process ends by the signal,
// the unfinished file is gone, frames finished before stay whole.
TEST_F(RenderOutput, AStopSignalRemovesTheUnfinishedFile) {
  const struct {
    int signal;
    Args args;
    const char* wait;  // the run is stopped once this file exists
  } cases[] = {
      {SIGTERM, {"--out", "a.gif"}, ".a.gif.hopfall-"},
      {SIGINT, {"--out", "a.gif"}, ".a.gif.hopfall-"},
      {SIGTERM, {"--out", "f%d.bmp"}, "f5.bmp"},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string folder = "case" + std::to_string(++number);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    Args args = c.args;
    args.insert(args.end(), {"--frames", "100000", "--size", "64x48", "--seed", "9"});
    RenderChild child = StartRenderChild(args);
    ASSERT_GT(child.pid, 0);
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; ++i) {
      for (const std::string& name : Listing()) seen = seen || name.rfind(c.wait, 0) == 0;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child.pid, c.signal);
    const RenderEnd end = FinishRenderChild(&child);
    EXPECT_TRUE(seen) << c.wait;
    EXPECT_EQ(end.signal, c.signal) << "exit " << end.exitCode << ": " << end.stderrText;
    for (const std::string& entry : Listing()) {
      EXPECT_NE(entry[0], '.') << "left behind: " << entry;
      EXPECT_EQ(entry.find(".gif"), std::string::npos) << "left behind: " << entry;
      EXPECT_EQ(entry.substr(entry.find(' ') + 1), std::to_string(kBmp64x48)) << entry;
    }
    ASSERT_EQ(chdir(".."), 0);
  }
}

// --desktop and --sprites name a FIFO (with no writer: an open that waited would never return) or
// a device: refused at once with exit 2, one line saying what it is, nothing written.
TEST_F(RenderOutput, InputsThatAreNotRegularFilesAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo("pipe.bmp", 0644), 0);
  const struct {
    Args args;
    const char* says;
  } cases[] = {
      {{"--out", "f.bmp", "--sprites", "pipe.bmp"},
       "--sprites 'pipe.bmp' is a FIFO, not a regular file"},
      {{"--out", "f.bmp", "--desktop", "pipe.bmp"},
       "--desktop 'pipe.bmp' is a FIFO, not a regular file"},
      {{"--out", "f.bmp", "--sprites", "/dev/null"},
       "--sprites '/dev/null' is a device, not a regular file"},
      {{"--out", "f.bmp", "--sprites", "."}, "--sprites '.' is a folder, not a regular file"},
  };
  const std::vector<std::string> before = Listing();
  for (const auto& c : cases) {
    const RenderEnd end = RenderInChild(c.args);
    EXPECT_EQ(end.exitCode, kRenderBadInput) << c.says << ": signal " << end.signal;
    EXPECT_TRUE(OneLine(end.stderrText)) << end.stderrText;
    EXPECT_NE(end.stderrText.find(c.says), std::string::npos) << end.stderrText;
    EXPECT_EQ(Listing(), before) << c.says;
  }
}

// Names --out gives that the run cannot write are refused before anything is rendered, at once,
// with exit 2, one line saying why, and nothing written: a FIFO no one reads (an open that waited
// would never return), for a GIF, a single bitmap and the first of numbered frames; a link to a
// file in a folder that does not exist.
TEST_F(RenderOutput, AnOutputTheRunCannotWriteIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo("pipe.gif", 0644), 0);
  ASSERT_EQ(mkfifo("pipe.bmp", 0644), 0);
  ASSERT_EQ(mkfifo("f1.png", 0644), 0);
  ASSERT_EQ(symlink("missing/folder/a.gif", "dangling.gif"), 0);
  const struct {
    Args args;
    const char* says;
  } cases[] = {
      {{"--out", "pipe.gif"}, "cannot write 'pipe.gif': a FIFO no one reads"},
      {{"--out", "pipe.bmp"}, "cannot write 'pipe.bmp': a FIFO no one reads"},
      {{"--out", "f%d.png", "--frames", "2"}, "cannot write 'f1.png': a FIFO no one reads"},
      {{"--out", "dangling.gif"}, "--out: no folder 'missing/folder' (No such file or directory)"},
  };
  const std::vector<std::string> before = Listing();
  for (const auto& c : cases) {
    Args args = c.args;
    args.insert(args.end(), {"--size", "64x48", "--seed", "9"});
    const auto started = std::chrono::steady_clock::now();
    const RenderEnd end = RenderInChild(args);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(end.exitCode, kRenderBadInput) << c.says << ": signal " << end.signal;
    EXPECT_TRUE(OneLine(end.stderrText)) << end.stderrText;
    EXPECT_NE(end.stderrText.find(c.says), std::string::npos) << end.stderrText;
    EXPECT_EQ(Listing(), before) << c.says;
    // Not a timed test: a wait on the FIFO would last until the child's 30 s alarm.
    EXPECT_LT(took, std::chrono::seconds(20)) << c.says;
  }
}

// A FIFO someone reads gets the GIF, written as it is.
TEST_F(RenderOutput, AFifoSomeoneReadsGetsTheFrames) {
  ASSERT_EQ(mkfifo("pipe.gif", 0644), 0);
  // The reader is there before the run starts: the run refuses a FIFO that no one has open, so a
  // reader still on its way to open() would lose the race. A writer end of our own keeps the reads
  // from seeing the end of the stream before the run has opened its own.
  const int readEnd = open("pipe.gif", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readEnd, 0);
  const int holdOpen = open("pipe.gif", O_WRONLY);
  ASSERT_GE(holdOpen, 0);
  ASSERT_EQ(fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) & ~O_NONBLOCK), 0);
  // The child is forked before the reader thread starts, so it holds no lock of the thread's.
  RenderChild child =
      StartRenderChild({"--out", "pipe.gif", "--frames", "2", "--size", "64x48", "--seed", "9"});
  std::string received;
  std::thread reader([&received, readEnd] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(readEnd, buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<size_t>(n));
  });
  EXPECT_GT(child.pid, 0) << "fork";
  const RenderEnd end = child.pid > 0 ? FinishRenderChild(&child) : RenderEnd{};
  close(holdOpen);
  reader.join();
  close(readEnd);
  EXPECT_EQ(end.exitCode, kRenderDone) << end.stderrText;
  EXPECT_EQ(received.substr(0, 6), "GIF89a");
}

// Links in a folder that is sticky and writable by all (as /tmp is) are followed as the system's
// protected-links rule follows them, though the run follows links itself: only a link of the
// caller's or of the folder owner's. Another user's link there is refused with exit 2, one line,
// and its target untouched; elsewhere links are followed whoever made them. Making another user's
// link takes root.
TEST_F(RenderOutput, LinksInASharedFolderAreFollowedOnlyAsTheSystemWould) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's link takes root";
  const uid_t kNobody = 65534;
  const struct {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  } cases[] = {
      {"another user's link in a sticky folder all may write", 01777, 0, kNobody, false},
      {"the caller's own link there", 01777, kNobody, 0, true},
      {"a link of the folder's owner there", 01777, kNobody, kNobody, true},
      {"another user's link in a folder all may write, not sticky", 0777, 0, kNobody, true},
      {"another user's link in a sticky folder not all may write", 01775, 0, kNobody, true},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string folder = "shared" + std::to_string(++number);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    WriteFile("secret.png", "mine");
    ASSERT_EQ(chmod("secret.png", 0600), 0);
    const std::string link = folder + "/out.png";
    ASSERT_EQ(symlink("../secret.png", link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    const RenderEnd end = RenderInChild({"--out", link, "--size", "64x48", "--seed", "9"});
    if (c.followed) {
      EXPECT_EQ(end.exitCode, kRenderDone) << c.name << ": " << end.stderrText;
      EXPECT_EQ(ReadFile("secret.png").substr(1, 3), "PNG") << c.name;
    } else {
      EXPECT_EQ(end.exitCode, kRenderBadInput) << c.name << ": " << end.stderrText;
      EXPECT_TRUE(OneLine(end.stderrText)) << end.stderrText;
      EXPECT_NE(end.stderrText.find("the link '" + link + "' is not followed"), std::string::npos)
          << end.stderrText;
      EXPECT_EQ(ReadFile("secret.png"), "mine") << c.name;
    }
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"out.png -> ../secret.png"}) << c.name;
  }
}

}  // namespace
