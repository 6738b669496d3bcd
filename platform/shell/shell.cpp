#include "platform/shell/shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace zhq::shell {
namespace {

// QDesktopServices asks the platform's services (xdg-open under X11 and
// Wayland); when no GUI application exists we fall back to xdg-open.
bool desktopOpen(const QUrl& url) {
    if (QDesktopServices::openUrl(url)) return true;
    const QString xdg = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdg.isEmpty()) return false;
    return QProcess::startDetached(xdg, {url.toString(QUrl::FullyEncoded)});
}

// xdg-open answers whether the desktop could open a file or an address: 0
// once a program took it, another code when none could ("no method
// available") or the program it ran failed. Where the desktop has no opener
// service of its own, xdg-open runs the program itself and ends only with it,
// and finding none can take seconds: so the answer is awaited without holding
// anything up, and a refusal calls `refused`.
bool desktopOpenAwaited(const QUrl& url, const std::function<void()>& refused) {
    const QString xdg = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdg.isEmpty()) return QDesktopServices::openUrl(url);
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, refused](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if ((status != QProcess::NormalExit || exitCode != 0) && refused) refused();
                     });
    process->start(xdg, {url.toString(QUrl::FullyEncoded)});
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    return true;
}

bool defaultOpener(const Request& request) {
    switch (request.kind) {
    case RequestKind::Url:
    case RequestKind::Mail: {
        const QUrl url(request.target, QUrl::StrictMode);
        return request.refused ? desktopOpenAwaited(url, request.refused) : desktopOpen(url);
    }
    case RequestKind::File:
    case RequestKind::TextFile:
        // The desktop's choice for a .txt file is its text editor.
        return desktopOpenAwaited(QUrl::fromLocalFile(request.target), request.refused);
    }
    return false;
}

// Asks the desktop's MIME database which program takes addresses of a scheme.
bool desktopHasHandler(const QString& scheme) {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return false;
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-scheme-handler/") + scheme});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

std::function<bool(const QString&)>& handlerQuery() {
    static std::function<bool(const QString&)> query;
    return query;
}

bool hasHandler(const QString& scheme) {
    return handlerQuery() ? handlerQuery()(scheme) : desktopHasHandler(scheme);
}

Opener& currentOpener() {
    static Opener opener;
    return opener;
}

bool dispatch(const Request& request) {
    const Opener& opener = currentOpener();
    return opener ? opener(request) : defaultOpener(request);
}

} // namespace

bool openUrl(const QUrl& url, std::function<void()> refused) {
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    return dispatch({RequestKind::Url, url.toString(QUrl::FullyEncoded), std::move(refused)});
}

bool openMail(const QUrl& mailto) {
    if (!mailto.isValid() || mailto.scheme() != QLatin1String("mailto")) return false;
    return dispatch({RequestKind::Mail, mailto.toString(QUrl::FullyEncoded)});
}

bool openFile(const QString& path, std::function<void()> refused) {
    if (path.isEmpty()) return false;
    return dispatch({RequestKind::File, QFileInfo(path).absoluteFilePath(), std::move(refused)});
}

bool showTextFile(const QString& path, std::function<void()> refused) {
    if (path.isEmpty()) return false;
    return dispatch({RequestKind::TextFile, QFileInfo(path).absoluteFilePath(), std::move(refused)});
}

bool hasMailHandler() {
    return hasHandler(QStringLiteral("mailto"));
}

bool hasSftpHandler() {
    return hasHandler(QStringLiteral("sftp"));
}

Opener setOpener(Opener opener) {
    Opener old = std::move(currentOpener());
    currentOpener() = std::move(opener);
    return old;
}

Recorder::Recorder(bool answer) {
    previous_ = setOpener([this, answer](const Request& request) {
        requests.push_back(request);
        return answer;
    });
    previousHandlerQuery_ = std::exchange(handlerQuery(), [this](const QString& scheme) {
        return scheme == QLatin1String("mailto") ? mailHandler
                                                 : scheme == QLatin1String("sftp") && sftpHandler;
    });
}

Recorder::~Recorder() {
    handlerQuery() = std::move(previousHandlerQuery_);
    setOpener(std::move(previous_));
}

} // namespace zhq::shell
