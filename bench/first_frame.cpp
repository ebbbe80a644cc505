/*
 * Starts a program on an X display and measures how long its window takes to be mapped and then
 * painted, with the CPU time used by then. The constructor subscribes to window events on the
 * root, Start spawns the program and notes the time, and WaitFirstFrame waits for the map event
 * and then polls pixels until they differ from the root's. The calls must come in that order,
 * since the times and the deadline count from Start. Stop ends the program and forgets its window,
 * and the destructor calls it too.
 */
#include "bench/first_frame.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace enc::bench {

namespace {

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Pixels of a drawable's area, 0xRRGGBB; empty when the server refused.
Picture Read(Display* d, Drawable from, int x, int y, int width, int height) {
  Picture p;
  XImage* image = XGetImage(d, from, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      // Pixels are stored row by row. The mask drops everything above the 24 colour bits, so that
      // window and root pixels can be compared directly.
      p.pixels[static_cast<size_t>(row * width + col)] =
          static_cast<uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return p;
}

// CPU time of every thread of a process so far, from the scheduler's own count.
double CpuMs(pid_t pid) {
  double ns = 0;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  // The first field of schedstat is the thread's time on the CPU in nanoseconds, so 2500000 adds
  // 2.5 ms. Threads that have already ended are no longer listed and do not count; if the
  // directory cannot be opened, the result is 0.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream stat(task.path() / "schedstat");
    double onCpu = 0;
    if (stat >> onCpu) ns += onCpu;
  }
  return ns / 1e6;
}

}  // namespace

// A null display means that the connection failed, and window is 0 both before one is found and
// after Stop.
struct WatchedProgram::X {
  Display* display = nullptr;
  Window root = 0;
  Window window = 0;  // the program's window, once found
};

WatchedProgram::WatchedProgram(const std::string& display) : x_(std::make_unique<X>()) {
  x_->display = XOpenDisplay(display.c_str());
  if (x_->display == nullptr) return;
  x_->root = DefaultRootWindow(x_->display);
  // Every window made or mapped on the root is reported.
  XSelectInput(x_->display, x_->root, SubstructureNotifyMask);
  // Waits until the server has handled the subscription; otherwise a program started right away
  // could map its window before events are reported.
  XSync(x_->display, False);
}

WatchedProgram::~WatchedProgram() {
  Stop();
  if (x_->display != nullptr) XCloseDisplay(x_->display);
}

bool WatchedProgram::Connected() const {
  return x_->display != nullptr;
}

bool WatchedProgram::Start(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, std::string& why) {
  if (!Connected()) {
    why = "no connection to the X server";
    return false;
  }
  std::vector<std::string> env = environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string name(*e, eq != nullptr ? static_cast<size_t>(eq - *e) : std::strlen(*e));
    bool replaced = false;
    // Given entries win over inherited ones. With "DISPLAY=:5" given, the inherited DISPLAY is
    // dropped and PATH is kept; the "=" in the comparison stops a name from matching a longer one
    // that begins with it.
    for (const std::string& given : environment) replaced |= given.rfind(name + "=", 0) == 0;
    if (!replaced) env.emplace_back(*e);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers refer into env, which must not change from here until the spawn.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Taken just before the spawn, so the measured times include creating the process. posix_spawn
  // does not search PATH, so argv[0] must be a path.
  startNs_ = SteadyNs();
  if (posix_spawn(&pid_, argv[0].c_str(), nullptr, nullptr, args.data(), envp.data()) != 0) {
    pid_ = -1;
    why = "cannot start " + argv[0];
    return false;
  }
  return true;
}

FirstFrame WatchedProgram::WaitFirstFrame(int width, int height, int boundMs) {
  FirstFrame f;
  Display* d = x_->display;
  // The bound counts from Start, not from this call. The 64-bit product matters: 3000 ms is
  // 3000000000 ns, too large for a 32-bit int.
  const int64_t endNs = startNs_ + int64_t{boundMs} * 1000000;
  const auto msSinceStart = [this] { return static_cast<double>(SteadyNs() - startNs_) / 1e6; };
  // The root's pixels: what a window of this program shows until it is painted.
  const int screenWidth = DisplayWidth(d, DefaultScreen(d));
  const int screenHeight = DisplayHeight(d, DefaultScreen(d));
  const Picture root = Read(d, x_->root, 0, 0, screenWidth, screenHeight);
  const int fd = ConnectionNumber(d);
  while (x_->window == 0 && SteadyNs() < endNs) {
    while (x_->window == 0 && XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      // Override-redirect windows, such as menus and tooltips, are not the program's main window.
      if (e.type != MapNotify || e.xmap.override_redirect) continue;
      XWindowAttributes a;
      if (XGetWindowAttributes(d, e.xmap.window, &a) == 0) continue;
      if (a.width == width && a.height == height) {
        x_->window = e.xmap.window;
        f.mappedMs = msSinceStart();
      }
    }
    if (x_->window != 0) break;
    pollfd p{fd, POLLIN, 0};
    // Wakes as soon as the server sends something, and after 1 ms at the latest, so that the
    // deadline is checked again.
    poll(&p, 1, 1);
  }
  if (x_->window == 0) {
    f.why = "no window of that size was mapped";
    return f;
  }
  int left = 0;
  int top = 0;
  Window child = 0;
  // A window manager may have put the window inside a frame, so its position is asked for relative
  // to the root, where the comparison pixels come from.
  XTranslateCoordinates(d, x_->window, x_->root, 0, 0, &left, &top, &child);
  // Three rows across the window, read about once a millisecond until one of them no longer shows
  // the root: the program's first picture, put there in one request, is then whole.
  const int rows[] = {height / 4, height / 2, height * 3 / 4};
  const auto painted = [&] {
    for (int row : rows) {
      const Picture line = Read(d, x_->window, 0, row, width, 1);
      if (line.pixels.empty()) continue;
      for (int col = 0; col < width; ++col) {
        const int rx = left + col;
        const int ry = top + row;
        if (rx < 0 || ry < 0 || rx >= screenWidth || ry >= screenHeight) return true;
        if (line.At(col, 0) != root.At(rx, ry)) return true;
      }
    }
    return false;
  };
  // The pixels are checked before the deadline, so a window already painted when time runs out
  // still counts.
  while (!painted()) {
    if (SteadyNs() >= endNs) {
      f.why = "the window was mapped but never painted";
      return f;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // The time is taken before the CPU count and the full picture, so that reading those does not
  // add to it.
  f.paintedMs = msSinceStart();
  f.cpuMs = CpuMs(pid_);
  f.picture = Now();
  f.found = true;
  return f;
}

Picture WatchedProgram::Now() const {
  XWindowAttributes a;
  if (x_->window == 0 || XGetWindowAttributes(x_->display, x_->window, &a) == 0) return {};
  return Read(x_->display, x_->window, 0, 0, a.width, a.height);
}

bool WatchedProgram::Stop() {
  // Without this check, a pid of -1 would make waitpid and kill address other processes.
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, 0 means still running; a program that has already ended is reaped here, and Stop
  // returns false.
  const bool running = waitpid(pid_, &status, WNOHANG) == 0;
  if (running) {
    kill(pid_, SIGTERM);
    // Bounded: a program that does not end within 5 s of SIGTERM is killed.
    for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // If the loop has already reaped the program, waitpid now returns -1 instead of 0 and no
    // SIGKILL is sent.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  pid_ = -1;
  x_->window = 0;
  return running;
}

}  // namespace enc::bench
