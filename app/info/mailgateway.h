#pragma once
// The maker's mail form page ("email.php" below the web base): one GET whose
// query keys abs (sender), emp (recipient), betr (subject) and msg (body)
// become a mail. Source descriptions and error reports both travel this way.
//
// The texts keep the page's own escape for "#", "&", "+" and "?" ("~1" to
// "~4"), and every value is then percent-encoded, so the page decodes each
// key back to exactly the escaped text.

#include <QString>
#include <QUrl>

#include <optional>

namespace mailgateway {

// What a request carries and how its outcome is told.
enum class Mode { SourceSubmission, ErrorReport };

// The text the page returns when the mail went out.
inline const QString kSuccessMarker = QStringLiteral("eMail wurde versand");

// Time limit of one request in the program clock's milliseconds.
inline constexpr qint64 kRequestLimitMs = 30000;
// An error report's body is cut to this many characters after escaping.
inline constexpr qsizetype kReportBodyLimit = 1900;

// "#" -> "~1", then "&" -> "~2", "+" -> "~3", "?" -> "~4".
QString Escape(QString text);

// The page's address: the web base + "email.php".
QUrl PageAddress();

// The request: the page address and the four keys in their fixed order; the
// recipient is left out when empty.
QUrl BuildRequest(const QString& sender, const std::optional<QString>& recipient, const QString& subject,
                  const QString& message);

// "BUGREPORT: " + the program's name + " " + major.minor.revision.
QString ErrorReportSubject();

// Runs the request; true when the page answered 200 with the success marker.
// Every other answer, no answer and the time limit are false.
bool Send(const QUrl& request);

} // namespace mailgateway
