#pragma once
// Draws a cell's text so that a line breaks at blanks only.
//
// Qt's line breaking also breaks after a slash or a colon, which cuts a
// path such as /run/user/1000/brisko/COM5 in a wrapped cell. The text shown
// has a word joiner (U+2060, drawn as nothing) between the characters of
// each word; the item's own text stays as it is, for copying and reading.

#include <QStyledItemDelegate>

class UnbrokenWordsDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QString displayText(const QVariant& value, const QLocale& locale) const override;
};
