#pragma once
// Shell, mail and help utilities: web pages, files, the online handbook, new
// mail messages in the user's mail client, the "no mail client" notice and the
// program's end requested from another window. All of them go through the
// desktop shell layer (platform/shell), which tests replace by a recorder.
#include <QString>
#include <QUrl>

class QWidget;

namespace modMainbas {
// Opens an http/https address in the browser, or a local file with its
// registered program. Other schemes (javascript:, data:, ...) are refused.
// Returns whether the request reached the desktop.
bool URLGoTo(QWidget* owner, const QString& url);
// Ends the program through the main window's shut-down.
void ExitZHQ();
} // namespace modMainbas

namespace modHelp {
// Opens the online handbook; the topic is accepted for the callers' sake and
// not used: every window opens the same page.
void HTMLHelp_ShowTopic(const QString& sTopicFile);
} // namespace modHelp

namespace modHandleErr {
// Builds the mailto: link; every part is percent-encoded so blanks, "&", "?",
// "=" and line breaks arrive in the mail client as written.
QUrl BuildMailLink(const QString& recipient, const QString& subject, const QString& body);
// Opens a new message in the default mail client. Never reports anything.
void MailToDefaultClient(const QString& recipient, const QString& subject, const QString& body,
                         const QString& unused = QString());
} // namespace modHandleErr

namespace makerweb {
// The maker's web site; everything of the maker hangs off this one base URL.
QUrl webBase();
// An address below the base (page "zhqbook.html" -> <base>zhqbook.html).
QUrl page(const QString& relativePath);
// The host name of the base, for captions ("www.corvalis.example").
QString domain();
// The support mail address at the maker's domain.
QString supportMailAddress();
// The online handbook.
QUrl handbook();
} // namespace makerweb
