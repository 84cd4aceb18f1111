#pragma once
// Whether the manager can show its window here, decided before the
// QApplication exists: Qt aborts the program (status 134, "Reinstalling the
// application may fix this problem") when it cannot reach its display.
//
// A display counts when Qt would be able to connect to it: the X server of
// DISPLAY through its local socket, the Wayland compositor of
// WAYLAND_DISPLAY through its socket, or any other Qt platform named in
// QT_QPA_PLATFORM (offscreen, vnc, eglfs...), which Qt itself looks after.
// An X display on another host (ssh forwarding) is taken as reachable.

#include <optional>
#include <string>

struct DisplayEnvironment {
  std::optional<std::string> display;         // DISPLAY
  std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
  std::optional<std::string> qpaPlatform;     // QT_QPA_PLATFORM
  std::optional<std::string> runtimeDir;      // XDG_RUNTIME_DIR, where Wayland sockets live
  std::string x11SocketFolder = "/tmp/.X11-unix";
};

// The variables of this process's environment.
DisplayEnvironment CurrentDisplayEnvironment();

bool DisplayReachable(const DisplayEnvironment& environment);

// What the manager says on stderr when there is no display.
std::string NoDisplayMessage();
