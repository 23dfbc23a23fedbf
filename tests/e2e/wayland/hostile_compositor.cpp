// SPDX-License-Identifier: MIT
// A Wayland socket that is no compositor, for the end-to-end tests of what the saver does when
// the one it finds never answers: it listens at PATH and then, by MODE,
//   listen   never accepts (the connection waits in the backlog),
//   silent   accepts and never reads nor writes,
//   partial  accepts, reads what the client sends and answers with the first half of an event.
// It prints "ready" once listening and runs until killed.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "listen") != 0 && std::strcmp(argv[1], "silent") != 0 &&
                    std::strcmp(argv[1], "partial") != 0)) {
    std::fprintf(stderr, "usage: hostile_compositor listen|silent|partial PATH\n");
    return 2;
  }
  const char* mode = argv[1];
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[2]) >= sizeof address.sun_path) return 2;
  std::strcpy(address.sun_path, argv[2]);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(argv[2]);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    std::perror("hostile_compositor");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  signal(SIGPIPE, SIG_IGN);
  std::vector<int> clients;  // kept open: a closed socket would be an answer
  for (;;) {
    if (std::strcmp(mode, "listen") == 0) {
      pause();
      continue;
    }
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    clients.push_back(client);
    if (std::strcmp(mode, "partial") == 0) {
      char request[4096];
      (void)!read(client, request, sizeof request);
      // An event's header is the object's id then its size and opcode, 8 bytes: a wl_display
      // error announced as 64 bytes long, and nothing after its first 4 of the rest.
      const uint32_t header[3] = {1, (64u << 16) | 0u, 1};
      (void)!write(client, header, sizeof header);
    }
  }
}
