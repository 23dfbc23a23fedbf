// SPDX-License-Identifier: MIT
// A host of the in-memory platform, not an implementation of the boundary: one saver run on the
// in-memory display with the virtual clock (soft_saver_run.h), each presented frame written to a
// file from the present hook.
#include "platform/headless/headless_render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/drawing_surface.h"
#include "platform/headless/desktop_picture.h"
#include "platform/headless/frame_files.h"
#include "platform/headless/output_file.h"
#include "platform/headless/soft_saver_run.h"
#include "platform/headless/sprite_sheet_check.h"
#include "platform/options/option_table.h"
#include "platform/soft/soft_platform.h"
#include "resources/sprite_sheet_data.h"
#include "shell/saver_lifecycle.h"

namespace {

// A sprite sheet is at most a few megabytes; the saver's decode buffer takes 1 MiB unpacked.
constexpr size_t kMaxSpriteFile = size_t{32} << 20;
// The preview's command line: the host hands the saver its parent window's number.
const char kPreviewCommandLine[] = "Hopfall.scr /p 1";
const char kFullScreenCommandLine[] = "Hopfall.scr /s";

// The run the present hook writes for, made by RunRender and handed to the hook.
struct RenderRun {
  std::mutex lock;
  std::condition_variable finishedSignal;
  PlatformWindow window;
  const RenderOptions* options;
  FrameWriter writer;
  int32_t presents;
  int32_t failedFrame;  // the frame that could not be written
  bool gifInPlace;      // the GIF goes straight to a device or a FIFO, not beside its name
  bool finished;        // the last frame is written, or a frame could not be
  bool failed;
  char path[kMaxRenderPath + 32];
};

int Complain(int code, const std::string& message) {
  std::fprintf(stderr, "hopfall render: %s\n", message.c_str());
  return code;
}

// On the worker thread, right after each present: frame k is the window as it is now.
void OnPresent(void* context, const SoftPresent& present) {
  RenderRun& run = *static_cast<RenderRun*>(context);
  if (present.window != run.window) return;
  int32_t frame;
  {
    std::lock_guard<std::mutex> guard(run.lock);
    if (run.finished) return;  // nothing after the last frame is written
    frame = ++run.presents;
  }
  const uint8_t* pixels = present.pixels;
  const int32_t rowStride = present.rowStride;
  int result = -1;
  if (run.options->outputKind == kOutputNone)
    result = 0;
  else if (pixels != nullptr &&
           FormatFramePath(*run.options, frame, run.path, sizeof run.path) == 0)
    result = WriteFrame(&run.writer, frame, run.path, pixels, rowStride, PlatformTimerMs());
  std::lock_guard<std::mutex> guard(run.lock);
  if (result != 0) {
    run.failed = true;
    run.failedFrame = frame;
  }
  if (result != 0 || frame == run.options->frames) {
    run.finished = true;
    run.finishedSignal.notify_all();
  }
}

// The folder part of a frame path: "." for a bare name.
std::string FolderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

// Where the frames go is checked before anything is rendered, so a run that could not write its
// frames writes nothing: each name is followed through its links as the writer follows them (a
// link in a shared folder only as the system's protected-links rule would), the folder it ends in
// exists, is a folder and takes files, and no name ends at a folder. A %d in a folder's name gives
// each frame a folder of its own, each checked.
int CheckOutputPaths(const RenderOptions& options, std::string* error) {
  if (options.outputKind == kOutputNone) return 0;
  const int32_t names = options.numbered ? options.frames : 1;
  char path[kMaxRenderPath + 32];
  std::string checkedFolder;
  for (int32_t frame = 1; frame <= names; ++frame) {
    if (FormatFramePath(options, frame, path, sizeof path) != 0) {
      *error = "--out is too long";
      return -1;
    }
    char finalPath[kMaxOutputPath];
    struct stat info {};
    OutputTarget target = kOutputNew;
    const int followed = FollowOutputLinks(path, finalPath, &info, &target);
    if (followed == kOutputLinkRefused) {
      *error = "--out " + QuotedValue(path) + ": the link " + QuotedValue(finalPath) +
               " is not followed: it lies in a folder everyone may write (sticky) and belongs to "
               "neither you nor the folder's owner";
      return -1;
    }
    if (followed != 0) {
      *error = "--out " + QuotedValue(path) + ": " + std::strerror(errno);
      return -1;
    }
    const std::string folder = FolderOf(finalPath);
    if (folder != checkedFolder) {
      struct stat folderInfo {};
      if (stat(folder.c_str(), &folderInfo) != 0) {
        *error = "--out: no folder " + QuotedValue(folder) + " (" + std::strerror(errno) + ")";
        return -1;
      }
      if (!S_ISDIR(folderInfo.st_mode)) {
        *error = "--out: " + QuotedValue(folder) + " is not a folder";
        return -1;
      }
      if (access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = "--out: cannot write into the folder " + QuotedValue(folder) + " (" +
                 std::strerror(errno) + ")";
        return -1;
      }
      checkedFolder = folder;
    }
    if (target == kOutputNew) continue;  // made new (or, for a link to nothing yet, its target)
    if (S_ISDIR(info.st_mode)) {
      *error = "--out " + QuotedValue(path) + " is a folder";
      return -1;
    }
    if (access(finalPath, W_OK) != 0) {
      *error = "--out " + QuotedValue(path) + " cannot be replaced (" + std::strerror(errno) + ")";
      return -1;
    }
  }
  return 0;
}

// The message for a run whose frames could not all be written: what failed, and what is left.
// Frames written before the failure stay; an unfinished GIF is removed unless it went straight to
// a device or a FIFO.
std::string WriteFailure(const RenderOptions& options, bool gifInPlace, const std::string& cause,
                         int32_t frame) {
  const std::string of = " of " + std::to_string(options.frames);
  if (options.outputKind == kOutputGif) {
    const std::string stopped = "stopped at frame " + std::to_string(frame) + of;
    return cause + (gifInPlace ? "; " + stopped + ", the GIF there is unfinished"
                               : "; no GIF was written (" + stopped + ")");
  }
  const int32_t written = frame - 1;
  if (written <= 0) return cause + "; no frame was written";
  return cause + "; " + std::to_string(written) + of +
         (written == 1 ? " frames was" : " frames were") + " written before it";
}

// GetTickCount's meaning: milliseconds since the system started.
uint32_t RealTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

}  // namespace

int RunRender(const RenderOptions& options) {
  // Everything outside is read and checked first, so a bad input writes nothing.
  RgbPicture desktop{};
  std::string error;
  if (!options.desktopPath.empty()) {
    if (LoadPictureFile(options.desktopPath, &desktop, &error) != 0)
      return Complain(kRenderBadInput, "--desktop " + error);
  } else {
    GenerateWallpaper(options.screenWidth, options.screenHeight, &desktop);
  }
  std::vector<uint8_t> sprites;
  if (!options.spritesPath.empty()) {
    if (ReadWholeFile(options.spritesPath, kMaxSpriteFile, &sprites, &error) != 0)
      return Complain(kRenderBadInput, "--sprites " + error);
    // The saver would draw no sprites from it and say nothing; the one who named it is told.
    if (CheckSpriteSheet(sprites.data(), sprites.size(), &error) != 0)
      return Complain(kRenderBadInput,
                      "--sprites " + QuotedValue(options.spritesPath) + " is " + error);
  } else {
    uint32_t length = 0;
    const uint8_t* bytes = BuiltInSpriteSheet(&length);
    sprites.assign(bytes, bytes + length);
  }
  if (CheckOutputPaths(options, &error) != 0) return Complain(kRenderBadInput, error);

  const int32_t frameWidth = options.preview ? options.previewWidth : options.screenWidth;
  const int32_t frameHeight = options.preview ? options.previewHeight : options.screenHeight;
  RenderRun run{};
  run.options = &options;
  run.presents = 0;
  run.failedFrame = 0;
  run.finished = false;
  run.failed = false;
  // From here a stop signal removes the file being written before the process ends.
  InstallOutputSignals();
  // The writer opens its first file now, before anything is rendered: the GIF, or the first frame.
  char firstPath[kMaxRenderPath + 32] = "";
  if (options.outputKind == kOutputGif) {
    std::snprintf(firstPath, sizeof firstPath, "%s", options.outPath.c_str());
  } else if (options.outputKind != kOutputNone) {
    FormatFramePath(options, 1, firstPath, sizeof firstPath);
  }
  if (OpenFrameWriter(&run.writer, options.outputKind, firstPath, frameWidth, frameHeight,
                      options.depth) != 0) {
    RestoreOutputSignals();
    // A FIFO no one reads is a bad --out, refused at once with nothing written.
    return Complain(run.writer.failure == ENXIO ? kRenderBadInput : kRenderFailed,
                    run.writer.error);
  }
  run.gifInPlace = run.writer.gif != nullptr && run.writer.gifFile.tempPath[0] == '\0';

  SoftSaverRun saver{};
  saver.screenWidth = options.screenWidth;
  saver.screenHeight = options.screenHeight;
  saver.bitsPerPixel = options.depth;
  saver.monitors = options.monitors.monitors;
  saver.monitorCount = options.monitors.count;
  if (options.preview) {
    saver.previewWidth = options.previewWidth;
    saver.previewHeight = options.previewHeight;
  }
  saver.commandLine = options.preview ? kPreviewCommandLine : kFullScreenCommandLine;
  saver.sprites = sprites.data();
  saver.spritesLength = static_cast<uint32_t>(sprites.size());
  saver.virtualClock = true;
  saver.clockStart = options.seedGiven ? options.seed : RealTickCount();
  // The command line's choices over the settings file: the scale alone.
  SettingOverrides overrides{};
  overrides.scale = options.scale;
  saver.settingOverrides = &overrides;
  saver.presentHook = OnPresent;
  saver.presentContext = &run;
  OpenSoftDisplay(saver);
  int32_t screenStride = 0;
  uint8_t* screen = SoftScreenPixels(&screenStride);
  PutPictureOnScreen(desktop, screen, screenStride, options.screenWidth, options.screenHeight,
                     options.depth);
  desktop.rgb = std::vector<uint8_t>();
  // The window appears over the desktop picture, so its pixels start as the screen under it.
  bool started = OpenSoftSaverWindow(&saver) == 0;
  run.window = saver.window;
  if (started) started = CreateSoftSaver(saver) == 1;
  // Without its surfaces or its sprite surface the saver runs no animation, and says nothing.
  const SaverRun* saverRun = started ? SaverRunOf(saver.window) : nullptr;
  started =
      saverRun != nullptr && saverRun->windowDc != nullptr && saverRun->SpriteSurface.dc != nullptr;
  if (started) {
    std::unique_lock<std::mutex> guard(run.lock);
    run.finishedSignal.wait(guard, [&run] { return run.finished; });
  }
  // As if the host closed the window now: the worker is stopped before anything is released.
  FinishSoftSaverRun(saver);
  const bool written = started && !run.failed;
  const int closed = CloseFrameWriter(&run.writer, written);
  SoftResetPlatform();
  run.window = nullptr;
  RestoreOutputSignals();

  if (!started) return Complain(kRenderFailed, "the saver did not start its animation");
  if (!written || closed != 0) {
    const std::string cause =
        run.writer.error.empty() ? "cannot write the frames" : run.writer.error;
    return Complain(kRenderFailed, WriteFailure(options, run.gifInPlace, cause,
                                                run.failed ? run.failedFrame : options.frames));
  }
  return kRenderDone;
}

int RenderCommand(int count, const char* const* args) {
  RenderOptions options;
  std::string error;
  if (ParseRenderOptions(count, args, &options, &error) != 0)
    return Complain(kRenderBadInput, error);
  if (options.help) {
    std::fputs(RenderUsage(), stdout);
    return kRenderDone;
  }
  return RunRender(options);
}
