#include "Messages.h"

namespace brisko {

// Placeholder until the messages land.
MessageAnswer ShowMessage(const MessageRequest&) { return MessageAnswer::Ok; }
void ShowPlainMessage(const QString&) {}
void ShowErrorBox(const QString&) {}
MessageHandler SetMessageHandler(MessageHandler handler) { return handler; }

}  // namespace brisko
