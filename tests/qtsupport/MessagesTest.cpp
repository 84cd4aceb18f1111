// The real message boxes as they are built, answered and refused, and the
// seam through which the programs' tests read messages instead.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <optional>

#include "Messages.h"

using brisko::MessageAnswer;
using brisko::MessageButtons;
using brisko::MessageIcon;
using brisko::MessageRequest;

// The data tables below carry these enums through QTest's typed columns, which look each type up
// in Qt's meta-type system. The macro specialises a Qt template, so it has to stand at global
// scope, before the first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(MessageIcon)
Q_DECLARE_METATYPE(MessageButtons)
Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

// Sorted by enum value, so a comparison does not hang on the order in which the platform lays the
// buttons out. Expected lists must be in the same order: Yes comes before No.
QList<QMessageBox::StandardButton> ButtonsOf(const QMessageBox& box) {
  QList<QMessageBox::StandardButton> buttons;
  for (QAbstractButton* button : box.buttons()) buttons.append(box.standardButton(button));
  std::sort(buttons.begin(), buttons.end());
  return buttons;
}

// Answers the next modal box by clicking `button`, once the box runs.
void ClickWhenShown(QMessageBox::StandardButton button) {
  // The zero timer fires only when an event loop runs, so this is called before ShowMessage, whose
  // own loop then delivers the click. Called after it, the click would come too late, as
  // ShowMessage waits for its answer.
  QTimer::singleShot(0, [button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // QVERIFY returns from the lambda alone: the failure is recorded and the null box is never
    // used, but the test function itself goes on.
    QVERIFY(box != nullptr);
    box->button(button)->click();
  });
}

// Installs a handler for one test and takes it away again.
class RecordedMessages {
 public:
  RecordedMessages() {
    // The handler keeps `this`, so the object must stay where it is for as long as the handler is
    // installed. Every request gets the answer Ok, even one with Yes and No.
    brisko::SetMessageHandler([this](const MessageRequest& request) {
      requests.append(request);
      return MessageAnswer::Ok;
    });
  }
  // An empty handler brings the real boxes back for the next test. Whatever handler stood before
  // is not restored, so these objects are not to be nested.
  ~RecordedMessages() { brisko::SetMessageHandler({}); }
  // A copy would clear the handler in its own destructor while the first object still counted on
  // it.
  RecordedMessages(const RecordedMessages&) = delete;
  RecordedMessages& operator=(const RecordedMessages&) = delete;

  QList<MessageRequest> requests;
};

}  // namespace

class MessagesTest : public QObject {
  Q_OBJECT

 private slots:
  void boxShowsTheRequest_data() {
    QTest::addColumn<MessageIcon>("icon");
    QTest::addColumn<MessageButtons>("buttons");
    QTest::addColumn<QMessageBox::Icon>("boxIcon");
    QTest::addColumn<QList<QMessageBox::StandardButton>>("boxButtons");
    const QList<QMessageBox::StandardButton> ok{QMessageBox::Ok};
    const QList<QMessageBox::StandardButton> yesNo{QMessageBox::Yes, QMessageBox::No};
    QTest::newRow("plain message: no icon, OK") << MessageIcon::None << MessageButtons::Ok << QMessageBox::NoIcon << ok;
    QTest::newRow("exclamation: warning icon")
        << MessageIcon::Exclamation << MessageButtons::Ok << QMessageBox::Warning << ok;
    QTest::newRow("error: critical icon") << MessageIcon::Error << MessageButtons::Ok << QMessageBox::Critical << ok;
    QTest::newRow("question: Yes and No only")
        << MessageIcon::Question << MessageButtons::YesNo << QMessageBox::Question << yesNo;
  }

  void boxShowsTheRequest() {
    QFETCH(MessageIcon, icon);
    QFETCH(MessageButtons, buttons);
    const auto box = brisko::MakeMessageBox({"Error", "<b>COM5</b> & more", icon, buttons});
    QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
    QCOMPARE(box->text(), QStringLiteral("<b>COM5</b> & more"));
    // Left to Qt's automatic choice, the tags in the text would be taken for markup and vanish;
    // plain text shows "<b>COM5</b>" letter by letter.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QTEST(box->icon(), "boxIcon");
    QTEST(ButtonsOf(*box), "boxButtons");
  }

  // A box of several reasons, one a line, each with a path: Qt would wrap
  // the text at half the screen's width, after any slash.
  void boxKeepsEveryLineWhole() {
    const QStringList lines = {"Unable to start bridges! Please check your settings and try again",
                               "the hub refused: no bridge could be set up",
                               "COM1: cannot publish /run/user/1000/brisko/COM1: something else is there; remove it",
                               "COM12: cannot open /home/a user/.local/state/brisko/pairs: Permission denied"};
    const auto box = brisko::MakeMessageBox({"Error", lines.join('\n'), MessageIcon::Exclamation, MessageButtons::Ok});
    box->show();
    // The label has its final width only once the box has been laid out and shown, so measuring
    // waits for that.
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // This is the object name QMessageBox gives its own text label. The next check fails plainly
    // should a Qt release name it otherwise.
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label != nullptr);
    // Each line laid out as the label lays out its text: one line each.
    for (const QString& line : lines) {
      QTextLayout layout(line, label->font());
      QTextOption wrapping;
      wrapping.setWrapMode(QTextOption::WordWrap);
      layout.setTextOption(wrapping);
      layout.beginLayout();
      QTextLine first = layout.createLine();
      first.setLineWidth(label->contentsRect().width());
      // The first laid-out line takes as many characters as fit the label's width. It equals the
      // whole text only if nothing wrapped; on failure the part that did fit is printed.
      QVERIFY2(first.textLength() == line.size(), qPrintable(line.left(first.textLength())));
      layout.endLayout();
    }
    // Keeping lines whole makes the box wide, so the box with its frame must still fit the
    // screen's usable area.
    QVERIFY(box->screen()->availableGeometry().contains(box->frameGeometry()));
  }

  void questionCannotBeDismissedWithoutAnAnswer() {
    const auto box = brisko::MakeMessageBox({"Confirm", "Delete COM5?", MessageIcon::Question, MessageButtons::YesNo});
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // Esc and the window's close button would each end the question with neither Yes nor No, so
    // both must leave it open; only a click on a button closes it.
    QTest::keyClick(box.get(), Qt::Key_Escape);
    QVERIFY(box->isVisible());
    box->close();
    QVERIFY(box->isVisible());
    box->button(QMessageBox::No)->click();
    QVERIFY(!box->isVisible());
    QCOMPARE(box->result(), int(QMessageBox::No));
  }

  // The counterpart to the question: with OK as the only button there is nothing to choose, and
  // QMessageBox takes a single button as its escape button.
  void plainMessageIsDismissedWithEsc() {
    const auto box = brisko::MakeMessageBox({"Launcher", "text", MessageIcon::None, MessageButtons::Ok});
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QTest::keyClick(box.get(), Qt::Key_Escape);
    QVERIFY(!box->isVisible());
  }

  void realBoxGivesTheClickedAnswer_data() {
    QTest::addColumn<MessageButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("click");
    QTest::addColumn<MessageAnswer>("answer");
    QTest::newRow("yes") << MessageButtons::YesNo << QMessageBox::Yes << MessageAnswer::Yes;
    QTest::newRow("no") << MessageButtons::YesNo << QMessageBox::No << MessageAnswer::No;
    QTest::newRow("ok") << MessageButtons::Ok << QMessageBox::Ok << MessageAnswer::Ok;
  }

  void realBoxGivesTheClickedAnswer() {
    QFETCH(MessageButtons, buttons);
    QFETCH(QMessageBox::StandardButton, click);
    QFETCH(MessageAnswer, answer);
    ClickWhenShown(click);
    QCOMPARE(brisko::ShowMessage({"Caption", "Text", MessageIcon::Question, buttons}), answer);
  }

  void plainMessageHasTheApplicationTitle() {
    const RecordedMessages recorded;
    // The title is state of the whole program, so each test that checks a caption sets it first
    // and does not lean on the order of the tests.
    brisko::SetApplicationTitle("Launcher");
    brisko::ShowPlainMessage("Unable to start Brisko Bridges!");
    QCOMPARE(recorded.requests.size(), 1);
    const MessageRequest& request = recorded.requests.front();
    QCOMPARE(request.caption, QStringLiteral("Launcher"));
    QCOMPARE(request.text, QStringLiteral("Unable to start Brisko Bridges!"));
    QCOMPARE(request.icon, MessageIcon::None);
    QCOMPARE(request.buttons, MessageButtons::Ok);
    // Kept away from Qt's display name, which would be appended to every window title.
    QVERIFY(QGuiApplication::applicationDisplayName() != QStringLiteral("Launcher"));
  }

  // The stop is added after a letter, while a text that ends in a quote, an exclamation mark or a
  // full stop stays as it is: "cannot start COM5" is the odd one, ending in a digit, and gains its
  // stop too.
  void errorBoxEndsTheTextWithAFullStop_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter gains one") << "cannot start COM5"
                                      << "cannot start COM5.";
    QTest::newRow("quote keeps the text") << "Invalid data type for 'command'"
                                          << "Invalid data type for 'command'";
    QTest::newRow("exclamation mark keeps it") << "Done!"
                                               << "Done!";
    QTest::newRow("full stop is not doubled") << "'12a' is not a valid integer value."
                                              << "'12a' is not a valid integer value.";
  }

  void errorBoxEndsTheTextWithAFullStop() {
    QFETCH(QString, error);
    const RecordedMessages recorded;
    brisko::SetApplicationTitle("Brisko Manager");
    brisko::ShowErrorBox(error);
    QCOMPARE(recorded.requests.size(), 1);
    QCOMPARE(recorded.requests.front().caption, QStringLiteral("Brisko Manager"));
    QCOMPARE(recorded.requests.front().icon, MessageIcon::Error);
    QTEST(recorded.requests.front().text, "shown");
  }

  void handlerIsReplacedAndRestored() {
    const auto first = [](const MessageRequest&) { return MessageAnswer::Yes; };
    // SetMessageHandler returns the handler it replaces. An empty one here also shows that the
    // tests before this one took theirs away.
    QVERIFY(!brisko::SetMessageHandler(first));
    const brisko::MessageHandler previous = brisko::SetMessageHandler({});
    QVERIFY(previous);
    // The returned handler is recognised by calling it: Yes is the answer of `first`, which the
    // recording handler never gives.
    QCOMPARE(previous({}), MessageAnswer::Yes);
  }
};

// Real message boxes are widgets and need the QApplication that this main function creates. The
// moc output is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(MessagesTest)
#include "MessagesTest.moc"
