#pragma once
// The few boxes the diagnostic's modules show. The program installs a hook
// that shows them where a display answers; without one (tests, runs without
// a display) they are only recorded.
#include <QString>
#include <QStringList>
#include <functional>

namespace kestrim {

enum class MessageIcon { None, Information, Exclamation, Critical };

struct Message {
    QString text;
    MessageIcon icon = MessageIcon::None;
    QString title;
};

using MessageHook = std::function<void(const Message&)>;

void ShowMessage(const Message& message);
// Replaces the hook (an empty one records); returns the previous hook.
MessageHook setMessageHook(MessageHook hook);
// The messages recorded while no hook was installed; clears the record.
QList<Message> takeRecordedMessages();

} // namespace kestrim
