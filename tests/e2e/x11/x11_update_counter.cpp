// SPDX-License-Identifier: MIT
// Counts how often the screen changes, as a person would see it: every INTERVAL_MS the root
// window's pixels are read (through shared memory where the server offers it) and compared with
// the last reading. Prints "CHANGES changes in SECONDS s: RATE a second".
//
// usage: x11_update_counter SECONDS [INTERVAL_MS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// Picks one of two ways to read the root window, then polls until the asked time has passed. With
// the shared memory extension the server fills one image made before the loop; otherwise each pass
// fetches a new XImage and frees it. Both ways yield a pointer and a length, so the comparison
// with the copy kept in last is the same. Several changes between two readings count as one.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: x11_update_counter SECONDS [INTERVAL_MS]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const int intervalMs = argc > 2 ? std::atoi(argv[2]) : 2;
  Display* display = XOpenDisplay(nullptr);
  // atof and atoi give 0 for text that is not a number, so such arguments end here too.
  if (display == nullptr || seconds <= 0 || intervalMs <= 0) return 1;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const unsigned width = static_cast<unsigned>(DisplayWidth(display, screen));
  const unsigned height = static_cast<unsigned>(DisplayHeight(display, screen));
  XShmSegmentInfo shm{};
  XImage* image = nullptr;
  if (XShmQueryExtension(display)) {
    image = XShmCreateImage(display, DefaultVisual(display, screen),
                            static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr,
                            &shm, width, height);
    if (image != nullptr) {
      shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height,
                         IPC_CREAT | 0600);
      shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
      shm.readOnly = False;
      XShmAttach(display, &shm);
      // Waits until the server has handled the attach, so the removal below cannot overtake it.
      // The segment then lasts until its final user detaches and does not outlive the run.
      XSync(display, False);
      shmctl(shm.shmid, IPC_RMID, nullptr);
    }
  }
  const size_t bytes = image != nullptr ? static_cast<size_t>(image->bytes_per_line) * height : 0;
  std::vector<char> last;
  long changes = 0;
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration<double>(now - start).count() >= seconds) break;
    const char* pixels = nullptr;
    size_t length = 0;
    XImage* plain = nullptr;
    if (image != nullptr) {
      XShmGetImage(display, root, image, 0, 0, AllPlanes);
      pixels = image->data, length = bytes;
    } else {
      plain = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
      if (plain == nullptr) return 1;
      pixels = plain->data, length = static_cast<size_t>(plain->bytes_per_line) * height;
    }
    // The first pass finds last empty, so it only stores a baseline and counts nothing.
    if (last.size() == length && std::memcmp(last.data(), pixels, length) != 0) ++changes;
    last.assign(pixels, pixels + length);
    if (plain != nullptr) XDestroyImage(plain);
    // Stepping from the previous deadline, not from now, avoids drift: at 2 ms, a 5 ms reading
    // makes the next sleeps return at once until the schedule is caught up.
    next += std::chrono::milliseconds(intervalMs);
    std::this_thread::sleep_until(next);
  }
  std::printf("%ld changes in %.1f s: %.1f a second\n", changes, seconds, changes / seconds);
  return 0;
}
