/*
 * Opens local files, web pages and mail drafts through the platform shell helpers. The maker's
 * pages are resolved against settings::webBase, which always ends with "/". URLGoTo shows a busy
 * pointer for the whole call, sends local paths to the file opener, and passes on only valid http
 * and https addresses.
 */
#include "app/core/shellutils.h"

#include "app/core/mainwindowlink.h"
#include "app/core/settings.h"

#include "platform/shell/shell.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

namespace {


// Restores the normal pointer however the caller leaves.
struct BusyCursor {
    // Override cursors stack, so each construction must be matched by exactly one restore in the
    // destructor.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

namespace makerweb {

QUrl webBase() {
    return QUrl(settings::webBase());
}

QUrl page(const QString& relativePath) {
    return webBase().resolved(QUrl(relativePath));
}

QString domain() {
    return webBase().host();
}

QString supportMailAddress() {
    QString host = domain();
    if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
    return QStringLiteral("support@") + host;
}

QUrl handbook() {
    return page(QStringLiteral("zhqbook.html"));
}

} // namespace makerweb

namespace modMainbas {

bool URLGoTo(QWidget* /*owner*/, const QString& url) {
    BusyCursor busy;
    const QString text = url.trimmed();
    if (text.isEmpty()) return false;
    // A plain local path (or file: URL) opens with its registered program.
    const QUrl parsed(text, QUrl::StrictMode);
    // Local files are checked first. A plain path such as "/home/x" parses without a scheme, so it
    // is caught by the absolute path test, not by isLocalFile.
    if (parsed.isLocalFile()) return zhq::shell::openFile(parsed.toLocalFile());
    if (QDir::isAbsolutePath(text)) return zhq::shell::openFile(text);
    const QString scheme = parsed.scheme().toLower();
    // Any other scheme, such as ftp or mailto, returns false without opening anything.
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return zhq::shell::openUrl(parsed);
}

void ExitZHQ() {
    // Nothing happens when no main window link is set.
    if (MainWindowLink* link = mainWindowLink()) link->shutDown();
}

} // namespace modMainbas

namespace modHelp {

void HTMLHelp_ShowTopic(const QString& /*sTopicFile*/) {
    // The topic is ignored, and the handbook page always opens.
    zhq::shell::openUrl(makerweb::handbook());
}

} // namespace modHelp

namespace modHandleErr {

QUrl BuildMailLink(const QString& recipient, const QString& subject, const QString& body) {
    const auto enc = [](const QString& text, const QByteArray& keep = {}) {
        // Only "@" is kept in the recipient. Subject and body have "&", "=" and "?" encoded, so
        // "a&b" becomes "a%26b" and cannot split the query.
        return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
    };
    const QString link = QStringLiteral("mailto:") + enc(recipient, "@") + QStringLiteral("?subject=") +
                         enc(subject) + QStringLiteral("&body=") + enc(body);
    return QUrl(link, QUrl::StrictMode);
}

void MailToDefaultClient(const QString& recipient, const QString& subject, const QString& body,
                         const QString& /*unused*/) {
    zhq::shell::openMail(BuildMailLink(recipient, subject, body));
}

} // namespace modHandleErr
