#include "FormFont.h"

#include <QString>
#include <QStringList>

namespace brisko {

namespace {

constexpr auto kFormFamily = "MS Sans Serif";
constexpr auto kStandIn = "Liberation Sans";
constexpr int kFormPixelSize = 11;

}  // namespace

QFont FormFont() {
  if (!QFont::substitutes(kFormFamily).contains(kStandIn, Qt::CaseInsensitive)) {
    QFont::insertSubstitution(kFormFamily, kStandIn);
  }
  QFont font(kFormFamily);
  // Pixels rather than points keep the text one height in the fixed layouts, whatever the screen's
  // DPI.
  font.setPixelSize(kFormPixelSize);
  font.setBold(false);
  return font;
}

}  // namespace brisko
