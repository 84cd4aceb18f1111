#pragma once
// The program's modal messages, behind one seam.
//
// Every message box, the plain message window and the standard error box go
// through ShowMessage, so tests install a handler that reads the request and
// answers it instead of blocking on a modal box.

#include <QString>
#include <functional>
#include <memory>
#include <utility>

class QMessageBox;

namespace brisko {

enum class MessageIcon { None, Exclamation, Error, Question };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
  QString caption;
  QString text;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
};

using MessageHandler = std::function<MessageAnswer(const MessageRequest&)>;

// Shows the box modally (or hands it to the installed handler) and returns
// the answer. Without a widget application object (a program that runs
// without a display) the message goes to standard error as
// "<caption>: <text>" instead, and the answer is Ok, or No to a question.
MessageAnswer ShowMessage(const MessageRequest& request);

// The box that ShowMessage shows, not yet shown: icons Exclamation as
// Warning, Error as Critical, Question as Question; the text is plain text.
// A Yes/No box offers only Yes and No, and neither Esc nor closing its
// window dismisses it: it must be answered.
std::unique_ptr<QMessageBox> MakeMessageBox(const MessageRequest& request);

// The caption of the plain message window and the standard error box. Kept
// here rather than in QGuiApplication::applicationDisplayName, which Qt would
// append to every window title on Linux. Empty until set.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The plain message window: the application title as caption, no icon, one OK button.
void ShowPlainMessage(const QString& text);

// The standard error box: the application title as caption, an error icon, an
// OK button, and the text with the closing full stop rule applied.
void ShowErrorBox(const QString& errorText);

// Installs a handler in place of the real boxes; returns the one it replaces.
// An empty handler restores the real boxes.
MessageHandler SetMessageHandler(MessageHandler handler);

// Runs an event handler; an exception that escapes it ends the handler and is
// shown in the standard error box, and the program goes on.
template <typename Handler>
void RunGuarded(Handler&& handler);

}  // namespace brisko

#include "MessagesGuard.h"
