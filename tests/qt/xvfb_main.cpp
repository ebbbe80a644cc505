// The window tests that need a real X server. This program starts its own Xvfb on a free display
// (1024x768, no TCP), runs the window there on Qt's xcb platform whatever QT_QPA_PLATFORM says,
// and stops the server at the end. Settings, logs and runtime files go to a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/qt/xvfb_server.h"

extern char** environ;

namespace enc::test {

namespace {
pid_t serverPid = -1;
std::string serverDisplay;
}  // namespace

const std::string& XDisplay() {
  return serverDisplay;
}

namespace {

// Starts Xvfb with -displayfd: it picks a free display number itself and writes it to the pipe
// once it takes connections. False, with why, when it could not be started.
bool StartXvfb(std::string& why) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why = "no pipe";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 leaves the copy open on exec
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
                        "-nolisten", "tcp", "-noreset", nullptr};
  const int spawned = posix_spawnp(&serverPid, "Xvfb", &actions, nullptr,
                                   const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    serverPid = -1;
    why = "Xvfb could not be started (package xvfb)";
    return false;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Bounded: a server that does not come up within 30 s has failed.
  while (poll(&p, 1, 30000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    why = "Xvfb did not report its display";
    return false;
  }
  serverDisplay = ":" + number;
  return true;
}

void StopXvfb() {
  if (serverPid <= 0) return;
  kill(serverPid, SIGTERM);
  int status = 0;
  waitpid(serverPid, &status, 0);
  serverPid = -1;
}

}  // namespace
}  // namespace enc::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
    const QString folder = home.filePath(QString::fromLatin1(name));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
    qputenv(name, folder.toLocal8Bit());
  }
  std::string why;
  if (!enc::test::StartXvfb(why)) {
    std::cerr << "xvfb tests: " << why << "\n";
    return 1;
  }
  qputenv("DISPLAY", QByteArray::fromStdString(enc::test::XDisplay()));
  qputenv("QT_QPA_PLATFORM", "xcb");
  qunsetenv("XAUTHORITY");
  int result = 1;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  enc::test::StopXvfb();
  return result;
}
