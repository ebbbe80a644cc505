// How soon the window is on the screen: from the program's start (exec) to its window mapped (the
// X server's first expose of it) and to the first picture the program put in it, beside a bare Qt
// window of the same size (bare_window) started the same way on the same server. The two programs
// take turns, --repeat times each; the figures are medians. The first picture of the window must
// be its started state (the page's dark fill, not the light grey of an unstyled form). Beside the
// wall times, the CPU time the program had taken by its first picture: on shared cores the wall
// times grow with the load, that CPU time hardly.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" first_paint_bench --repeat 15
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/first_frame.h"
#include "bench/median.h"

namespace enc::bench {
namespace {

// The window's fill around the pages (and the bare window's).
constexpr uint32_t kWindowFill = 0x3D3935;
constexpr int kSide = 600;

struct Runs {
  const char* name;
  std::vector<std::string> argv;
  std::vector<double> mapped, painted, cpu;
  int started = 0;  // first pictures that showed the started state
};

// A fresh folder for the program's settings and logs: every run starts as the first one does.
std::string FreshHome() {
  char folder[] = "/tmp/first-paint-XXXXXX";
  return mkdtemp(folder) != nullptr ? folder : "/tmp";
}

bool RunOnce(Runs& r, const std::string& display) {
  const std::string home = FreshHome();
  WatchedProgram program(display);
  std::string why;
  if (!program.Start(r.argv,
                     {"XDG_CONFIG_HOME=" + home, "XDG_STATE_HOME=" + home, "XDG_CACHE_HOME=" + home,
                      "QT_QPA_PLATFORM=xcb"},
                     why)) {
    std::fprintf(stderr, "first_paint_bench: %s\n", why.c_str());
    return false;
  }
  const FirstFrame f = program.WaitFirstFrame(kSide, kSide, 20000);
  program.Stop();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  if (!f.found) {
    std::fprintf(stderr, "first_paint_bench: %s: %s\n", r.name, f.why.c_str());
    return false;
  }
  r.mapped.push_back(f.mappedMs);
  r.painted.push_back(f.paintedMs);
  r.cpu.push_back(f.cpuMs);
  // Below the header and beside the pages: the window's own fill once it is laid out.
  const Picture& p = f.picture;
  if (p.width == kSide && p.height == kSide && p.At(5, kSide - 40) == kWindowFill) ++r.started;
  return true;
}

int Run(int argc, char** argv) {
  int repeat = 15;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--repeat") repeat = std::max(1, std::atoi(argv[++i]));
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) {
    std::fprintf(stderr, "first_paint_bench: no DISPLAY (run it under xvfb-run)\n");
    return 2;
  }
  std::vector<Runs> runs{
      {"bare Qt window", {BARE_WINDOW}, {}, {}, {}, 0},
      {"encoder --simulate", {ENCODER_PROGRAM, "--simulate=rf71", "--lang", "EN"}, {}, {}, {}, 0},
  };
  // A client that stays connected throughout: a server left without clients resets itself, and
  // refuses connections while it does.
  const WatchedProgram keeper(display);
  bool ok = keeper.Connected();
  for (int i = 0; i < repeat; ++i) {
    for (Runs& r : runs) ok = RunOnce(r, display) && ok;
  }
  std::printf("display %s, %d runs each (medians; min-max)\n", display, repeat);
  std::printf("%-20s %22s %22s %22s %8s\n", "program", "exec to expose, ms", "exec to picture, ms",
              "CPU by then, ms", "started");
  for (const Runs& r : runs) {
    const auto span = [](const std::vector<double>& v) {
      char text[64];
      std::snprintf(text, sizeof text, "%.1f (%.1f-%.1f)", Median(v),
                    v.empty() ? 0 : *std::min_element(v.begin(), v.end()),
                    v.empty() ? 0 : *std::max_element(v.begin(), v.end()));
      return std::string(text);
    };
    std::printf("%-20s %22s %22s %22s %4d/%zu\n", r.name, span(r.mapped).c_str(),
                span(r.painted).c_str(), span(r.cpu).c_str(), r.started, r.painted.size());
    ok = ok && r.started == static_cast<int>(r.painted.size());
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace enc::bench

int main(int argc, char** argv) {
  return enc::bench::Run(argc, argv);
}
