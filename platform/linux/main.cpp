// The Linux executable. `hopfall render` runs the saver on the headless display; the X11 host is
// still to come.
#include <cstdio>
#include <cstring>

#include "platform/headless/headless_render.h"

namespace {

const char kUsage[] =
    "usage: hopfall render --out PATH [options]   write the saver's frames as files\n"
    "       hopfall render --help                 the render options\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "render") == 0) return RenderCommand(argc - 2, argv + 2);
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fputs(kUsage, stderr);
  std::fprintf(stderr, "hopfall: no display host is built in yet; use hopfall render\n");
  return 2;
}
