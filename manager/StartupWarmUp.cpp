#include "StartupWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <functional>
#include <system_error>

namespace {

// A thread running `work`, or none when none can be started.
std::jthread Started(const std::function<void()>& work) {
  try {
    return std::jthread(work);
  } catch (const std::system_error&) {
    return {};
  }
}

// Qt asks every image plugin whether it reads data of no format of theirs
// (the signature of a PNG, which Qt itself reads), and so loads them all.
void LoadImagePlugins() {
  QByteArray signature("\x89PNG\r\n\x1a\n");
  QBuffer data(&signature);
  data.open(QIODevice::ReadOnly);
  QImageReader::imageFormat(&data);
}

}  // namespace

StartupWarmUp::StartupWarmUp() : fonts_(Started([] { FcInit(); })) {}

void StartupWarmUp::BeginImagePlugins() { images_ = Started(LoadImagePlugins); }

void StartupWarmUp::WaitForFonts() {
  if (fonts_.joinable()) fonts_.join();
}
