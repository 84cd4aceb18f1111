/*
 * Converts the text for Qt and picks the box by kind.
 */
#include "LauncherBox.h"

#include <QString>

#include "Messages.h"

namespace brisko {

namespace {

// The length is passed along because a string_view need not end in a NUL.
QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

void ShowLauncherBox(MessageKind kind, std::string_view text) {
  SetApplicationTitle(ToQString(kLauncherTitle));
  if (kind == MessageKind::Error) {
    ShowErrorBox(ToQString(text));
  } else {
    ShowPlainMessage(ToQString(text));
  }
}

}  // namespace brisko
