// The Linux executable: `hopfall render` runs the saver on the headless display and writes its
// frames; everything else is the X11 desktop host.
#include <cstring>

#include "platform/headless/headless_render.h"
#include "platform/x11/x11_host.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "render") == 0) return RenderCommand(argc - 2, argv + 2);
  return RunX11Saver(argc, argv);
}
