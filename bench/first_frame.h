// The first picture a program shows on an X server, seen from outside the program: a second client
// of the same server starts the program, waits for its top-level window to be mapped (the moment
// the server sends the window its first expose) and then reads the window's pixels until the
// program has put a picture there. No window manager is assumed (Xvfb): the window is a child of
// the root and shows the root's pixels until the program paints it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace enc::bench {

// A window's picture: 0xRRGGBB, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

struct FirstFrame {
  bool found = false;  // mapped and painted within the bound
  std::string why;     // else why not
  double mappedMs = 0;   // start of the program to its window mapped: the first expose
  double paintedMs = 0;  // start of the program to the first picture in that window
  double cpuMs = 0;      // CPU time the program (all its threads) had taken by then
  Picture picture;       // that first picture
};

class WatchedProgram {
 public:
  // Connects to the X server on `display` (":N").
  explicit WatchedProgram(const std::string& display);
  ~WatchedProgram();  // ends the program (SIGTERM, then SIGKILL) and disconnects
  WatchedProgram(const WatchedProgram&) = delete;
  WatchedProgram& operator=(const WatchedProgram&) = delete;

  bool Connected() const;
  // Starts the program (argv[0] is its path) on the display, with `environment` ("NAME=VALUE")
  // added to this process's. Time is counted from here.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             std::string& why);
  // Waits, at most boundMs, for the program's first mapped top-level window of width x height and
  // for the first picture in it.
  FirstFrame WaitFirstFrame(int width, int height, int boundMs);
  // What the window found by WaitFirstFrame shows now.
  Picture Now() const;
  // Ends the program; true when it was still running until then.
  bool Stop();

 private:
  struct X;
  std::unique_ptr<X> x_;
  pid_t pid_ = -1;
  int64_t startNs_ = 0;
};

}  // namespace enc::bench
