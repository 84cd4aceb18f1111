#pragma once
// Loads, on threads of their own, what the window's first paint needs and
// Qt would otherwise load on the main thread before it, one after the other:
//
// - the system's font configuration, which the first text measured makes Qt
//   read (dozens of files parsed, tens of milliseconds on a busy machine);
// - the image format plugins, which the menu bar's constructor makes Qt
//   load (all of them, each with its libraries) to read the one icon of its
//   overflow button, never shown in this fixed-size window.
//
// Begun early, both run while Qt connects to the display and builds the
// window, and Qt finds them done.

#include <thread>

class StartupWarmUp {
 public:
  // Begins the font configuration. Call before the application object: no
  // Qt object is made on this thread.
  StartupWarmUp();

  // Begins the image plugins. Call once the application object exists: the
  // first thread to make a Qt object would count as Qt's main thread. Qt
  // loads each plugin once, under its own lock, so the main thread may ask
  // for them meanwhile.
  void BeginImagePlugins();

  // Returns once the font configuration is loaded. Call before the first
  // font is used: Qt must not read it at the same time (fontconfig would
  // read it twice and drop one copy).
  void WaitForFonts();

 private:
  // Empty when no thread could be started: Qt then loads it where it must.
  std::jthread fonts_;
  std::jthread images_;
};
