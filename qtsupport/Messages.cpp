#include "Messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>

#include "ErrorBoxText.h"

namespace brisko {

namespace {

MessageHandler& InstalledHandler() {
  static MessageHandler handler;
  return handler;
}

QString& Title() {
  static QString title;
  return title;
}

QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Exclamation:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// QMessageBox makes No the escape button of a Yes/No box; a question of ours
// must be answered with one of its two buttons instead.
//
// Our texts are lists, one reason a line, with paths in them. QMessageBox
// wraps a text wider than half the screen at word breaks, and a slash is
// one. So its label is kept at least as wide as the longest line, which
// QMessageBox's sizing respects up to its own limit for the box's width:
// the screen's width up to 1024 pixels, else that width less 480 pixels,
// at most 1000. Beyond that the longest lines wrap: better than cut.
class MessageBox final : public QMessageBox {
 public:
  explicit MessageBox(bool answerRequired) : answerRequired_(answerRequired) {}

 protected:
  void showEvent(QShowEvent* event) override {
    KeepLinesWhole();  // before the box is sized, at show and at each later layout
    QMessageBox::showEvent(event);
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (answerRequired_ && event->matches(QKeySequence::Cancel)) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }

  void closeEvent(QCloseEvent* event) override {
    if (answerRequired_) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }

 private:
  // Room in the box beside its label: the icon, the margins, the frame.
  static constexpr int kBesideLabel = 160;
  static constexpr int kSmallScreen = 1024;
  static constexpr int kWideScreenMargin = 480;
  static constexpr int kWidestBox = 1000;

  void KeepLinesWhole() {
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QScreen* shown = screen();
    if (label == nullptr || shown == nullptr) return;
    // Measured in fractions of a pixel, as the label lays its text out: a
    // line one fraction wider than its label wraps.
    const QFontMetricsF metrics(label->font());
    qreal longestLine = 0;
    for (const QString& line : text().split(u'\n'))
      longestLine = std::max(longestLine, metrics.horizontalAdvance(line));
    const int longest = static_cast<int>(std::ceil(longestLine)) + 1;
    const int screenWidth = shown->availableGeometry().width();
    const int widest =
        screenWidth <= kSmallScreen ? screenWidth : std::min(screenWidth - kWideScreenMargin, kWidestBox);
    label->setMinimumWidth(std::min(longest, widest - kBesideLabel));
  }

  bool answerRequired_;
};

MessageAnswer WriteToStandardError(const MessageRequest& request) {
  const QString line = request.caption.isEmpty() ? request.text : request.caption + QStringLiteral(": ") + request.text;
  std::fputs((line + u'\n').toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
  return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

MessageAnswer AnswerOf(int clicked) {
  switch (clicked) {
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    default:
      return MessageAnswer::Ok;
  }
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const MessageRequest& request) {
  const bool yesNo = request.buttons == MessageButtons::YesNo;
  auto box = std::make_unique<MessageBox>(yesNo);
  box->setWindowTitle(request.caption);
  // Texts carry user input (names, addresses): never read them as markup.
  box->setTextFormat(Qt::PlainText);
  box->setText(request.text);
  box->setIcon(IconOf(request.icon));
  box->setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
  box->setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
  return box;
}

MessageAnswer ShowMessage(const MessageRequest& request) {
  if (const MessageHandler& handler = InstalledHandler()) return handler(request);
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return WriteToStandardError(request);
  return AnswerOf(MakeMessageBox(request)->exec());
}

void ShowPlainMessage(const QString& text) {
  ShowMessage({ApplicationTitle(), text, MessageIcon::None, MessageButtons::Ok});
}

void ShowErrorBox(const QString& errorText) {
  const QString text = QString::fromStdString(WithClosingFullStop(errorText.toStdString()));
  ShowMessage({ApplicationTitle(), text, MessageIcon::Error, MessageButtons::Ok});
}

MessageHandler SetMessageHandler(MessageHandler handler) {
  return std::exchange(InstalledHandler(), std::move(handler));
}

void SetApplicationTitle(const QString& title) { Title() = title; }

QString ApplicationTitle() { return Title(); }

}  // namespace brisko
