// The Linux executable. Until the X11 host lands it only knows its name and its options.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: hopfall [--help]\n");
    return 0;
  }
  std::fprintf(stderr, "hopfall: no display host is built in yet; use Hopfall.scr under Wine\n");
  return 2;
}
