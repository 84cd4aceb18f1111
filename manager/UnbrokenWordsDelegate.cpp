/*
 * Rebuilds the base delegate's text with a joiner between two neighbours when neither is a blank:
 * "a/b c" gains two, one on each side of the slash.
 */
#include "UnbrokenWordsDelegate.h"

namespace {

constexpr char16_t kWordJoiner = u'\u2060';

}  // namespace

QString UnbrokenWordsDelegate::displayText(const QVariant& value, const QLocale& locale) const {
  const QString text = QStyledItemDelegate::displayText(value, locale);
  QString joined;
  joined.reserve(text.size() * 2);
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (at > 0 && !text[at].isSpace() && !text[at - 1].isSpace()) joined.append(kWordJoiner);
    joined.append(text[at]);
  }
  return joined;
}
