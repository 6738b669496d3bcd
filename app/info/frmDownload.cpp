/*
 * Drives the update dialog. The constructor builds the widgets and calls Form_Load, which fills
 * the proxy fields from the environment and starts a one-shot timer. When the timer fires, the
 * site's ".update" answer is read and either the setup or the update package is picked. The
 * download button starts a clsDownload whose Start, Progress and Finished signals drive the
 * status, the bar and a stall timer. When the transfer finishes, the package's minisign signature
 * is fetched, stored beside it and checked; install checks again and hands the package to a
 * detached starter before the program exits. questionOpen_, pendingRefusal_ and closeBoxPending_
 * hold back window changes while the abort question is open.
 */
#include "app/info/frmDownload.h"

#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/core/windowutils.h"
#include "app/info/frmExit.h"
#include "app/info/frmUpdateCheck.h"
#include "app/mainwindow/pictures.h"
#include "components/download/clsDownload.h"
#include "platform/io/savefile.h"
#include "platform/minisign/minisign.h"
#include "platform/shell/shell.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>

#include <cmath>
#include <utility>

using namespace updatecheck;

namespace {

// These are the status label's colours: red for refusals, blue for success and black to reset.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// Error numbers of a failed read of the site (the time limit has its own).
constexpr int32_t kReadTimedOut = 35761;
// This number is raised for any failed read of the update answer that is not a timeout.
constexpr int32_t kReadFailed = 35764;

// The function-local static holds the starter path set by SetStarterPath; when it is empty,
// StarterPath falls back to the program's folder.
QString& starterPathOverride() {
    static QString path;
    return path;
}

QString proxyVariable(const QString& name) {
    QString value = qEnvironmentVariable(name.toLatin1().constData()).trimmed();
    // The lower-case name is tried first and the upper-case one only when that is empty, for
    // example http_proxy and then HTTP_PROXY; both are trimmed.
    if (value.isEmpty()) value = qEnvironmentVariable(name.toUpper().toLatin1().constData()).trimmed();
    return value;
}

bool bypassesProxy(const QString& host) {
    const QString list = proxyVariable(QStringLiteral("no_proxy"));
    // Entries are separated by commas or whitespace, and empty pieces are skipped, so "a, b" gives
    // two entries.
    for (QString entry : list.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        if (entry == QLatin1String("*")) return true;
        // "*.example.org" becomes ".example.org" and then "example.org", so wildcard and
        // leading-dot forms match the same way.
        if (entry.startsWith(QLatin1String("*."))) entry.remove(0, 1);
        if (entry.startsWith(QLatin1Char('.'))) entry.remove(0, 1);
        // A port is cut off, so "example.org:8080" becomes "example.org". An entry with ']' (a
        // bracketed IPv6 address) keeps its colons, and a colon at position 0 is left alone.
        if (const qsizetype colon = entry.lastIndexOf(QLatin1Char(':')); colon > 0 && !entry.contains(QLatin1Char(']')))
            entry.truncate(colon);
        // An entry matches the host itself or any name ending in "." plus the entry, so
        // "example.org" matches "a.example.org" but not "badexample.org".
        if (host.compare(entry, Qt::CaseInsensitive) == 0 ||
            host.endsWith(QLatin1Char('.') + entry, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------

ProgressBox::ProgressBox(QWidget* parent) : QWidget(parent) {
    // The attribute is valid because paintEvent fills the whole rectangle before drawing anything
    // else.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// fill is a width in pixels; a percent of -1 hides the text.
void ProgressBox::draw(int fill, int percent) {
    fill_ = fill;
    percent_ = percent;
    update();
}

void ProgressBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (fill_ > 0) p.fillRect(QRect(0, 0, fill_, height()), QColor(0, 0, 192));
    if (percent_ >= 0) {
        const QString text = QString::number(percent_) + QStringLiteral(" %");
        const int textWidth = p.fontMetrics().horizontalAdvance(text);
        const int left = (width() - textWidth) / 2;
        // The text turns white once the bar reaches its left edge. For example, with a 356-pixel
        // box and 40-pixel text, left is 158, and the text is white from a fill of 158 on.
        p.setPen(left <= fill_ ? QColor(255, 255, 255) : QColor(0, 0, 0));
        p.drawText(QRect(left, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    p.setPen(palette().color(QPalette::Mid));
    // The rectangle is shrunk by one pixel so its right and bottom edges fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------------------

frmDownload::frmDownload(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmDownload"));
    setWindowTitle(QStringLiteral(" Talvenor Update"));
    setModal(true);
    setFixedSize(446, 254);

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(14, 14, 48, 48);
    Picture1->setPixmap(pictures::get(QStringLiteral("UPDATE")).scaled(48, 48, Qt::KeepAspectRatio,
                                                                        Qt::SmoothTransformation));
    const auto box = [this](const char* name, const QString& text, const QString& tip, const QRect& geometry,
                            QWidget* parent) {
        auto* edit = new QLineEdit(text, parent);
        edit->setObjectName(QLatin1String(name));
        edit->setToolTip(tip);
        edit->setGeometry(geometry);
        return edit;
    };
    txtURL = box("txtURL", QStringLiteral("remote file..."), QStringLiteral(" remote file "),
                 QRect(76, 14, 356, 24), this);
    txtLocalFile = box("txtLocalFile", QStringLiteral("local file..."), QStringLiteral(" local file "),
                       QRect(76, 44, 356, 24), this);
    // The remote and local file fields are only for display; SetUpdateFile fills them.
    for (QLineEdit* e : {txtURL, txtLocalFile}) {
        e->setReadOnly(true);
        e->setEnabled(false);
    }
    lblStatus = new QLabel(QStringLiteral("looking for update options..."), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(76, 76, 356, 20);
    picProgress = new ProgressBox(this);
    picProgress->setObjectName(QStringLiteral("picProgress"));
    picProgress->setToolTip(QStringLiteral(" download progress "));
    picProgress->setGeometry(76, 100, 356, 22);

    Frame1 = new QGroupBox(QStringLiteral(" proxy configuration "), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(14, 134, 418, 64);
    chkbProxy = new QCheckBox(QStringLiteral("use proxy"), Frame1);
    chkbProxy->setObjectName(QStringLiteral("chkbProxy"));
    chkbProxy->setToolTip(QStringLiteral(" proxy switch "));
    chkbProxy->setGeometry(12, 28, 100, 22);
    txtbProxyServer = box("txtbProxyServer", QString(), QStringLiteral(" proxy server "),
                          QRect(118, 26, 200, 24), Frame1);
    Label1 = new QLabel(QStringLiteral(":"), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(322, 28, 8, 20);
    txtbProxyPort = box("txtbProxyPort", QString(), QStringLiteral(" proxy port "), QRect(332, 26, 72, 24),
                        Frame1);

    const auto button = [this](const char* name, const QString& caption, int left) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(left, 212, 132, 28);
        return b;
    };
    cmdDownload = button("cmdDownload", QStringLiteral("&download"), 14);
    cmdAbort = button("cmdAbort", QStringLiteral("&abort"), 157);
    cmdInstall = button("cmdInstall", QStringLiteral("in&stall"), 300);
    cmdDownload->setDefault(true);
    cmdAbort->setEnabled(false);
    cmdInstall->setEnabled(false);
    connect(cmdDownload, &QPushButton::clicked, this, &frmDownload::cmdDownload_Click);
    connect(cmdAbort, &QPushButton::clicked, this, &frmDownload::cmdAbort_Click);
    connect(cmdInstall, &QPushButton::clicked, this, &frmDownload::cmdInstall_Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    // The interval is 2048 on the program's clock, converted into real milliseconds.
    Timer1->setInterval(int(Clock::ToRealMs(2048)));
    connect(Timer1, &QTimer::timeout, this, &frmDownload::Timer1_Timer);

    // This action runs only if neither the download start, a progress report nor the start below
    // restarts the stall timer within kStallLimitMs. The seconds in the message come from integer
    // division.
    stallTimer_.setAction([this] {
        EventHandler(QStringLiteral("frmDownload.FileDownload_Progress(BytesLoaded,Filesize)"), {0, 0}, [this] {
            if (!FileDownload) return;
            FileDownload->AbortDownload();
            refuse(QStringLiteral("No data arrived from %1 for %2 seconds; the download was stopped.")
                       .arg(QUrl(txtURL->text()).host())
                       .arg(kStallLimitMs / 1000));
        });
    });

    // The component's own failure reports appear as the program's message boxes.
    clsDownload::setMessageHook([](const QString& text, const QString& title) {
        // An empty title from the component is replaced by "ZHQ".
        MsgBox(text, vbCritical, title.isEmpty() ? QStringLiteral("ZHQ") : title);
    });
    // Its speed rule runs on the program's clock, as the stall limit does.
    clsDownload::setClock(&Clock::TickMs);

    // Form_Load runs during construction, so the update lookup timer is already running when the
    // dialog first shows.
    Form_Load();
}

frmDownload::~frmDownload() {
    // A transfer still running when the dialog is destroyed is aborted.
    if (FileDownload) FileDownload->AbortDownload();
}

void frmDownload::Form_Load() {
    EventHandler(QStringLiteral("frmDownload.Form_Load"), {}, [this] {
        cmdDownload->setEnabled(true);
        cmdAbort->setEnabled(false);
        const QString proxy = GetProxy(makerweb::webBase());
        if (!proxy.isEmpty()) {
            chkbProxy->setChecked(true);
            // GetProxy gives "host:port", and the split is at the first colon.
            const qsizetype colon = proxy.indexOf(QLatin1Char(':'));
            txtbProxyServer->setText(proxy.left(colon));
            txtbProxyPort->setText(proxy.mid(colon + 1));
        } else {
            chkbProxy->setChecked(false);
            txtbProxyServer->clear();
            txtbProxyPort->clear();
        }
        // The download button stays disabled until Timer1_Timer has chosen a file.
        cmdDownload->setEnabled(false);
        Timer1->start();
    });
}

QString frmDownload::GetProxy(const QUrl& target) {
    return InnerProcedure(QStringLiteral("frmDownload.GetProxy"), {}, [&]() -> QString {
        // Only an https target reads https_proxy; every other scheme reads http_proxy.
        const QString scheme = target.scheme().toLower() == QLatin1String("https") ? QStringLiteral("https_proxy")
                                                                                   : QStringLiteral("http_proxy");
        QString value = proxyVariable(scheme);
        if (value.isEmpty() || bypassesProxy(target.host())) return {};
        if (!value.contains(QLatin1String("://"))) value.prepend(QLatin1String("http://"));
        const QUrl proxy(value);
        // A value that does not parse to a host means no proxy.
        if (proxy.host().isEmpty()) return {};
        return proxy.host() + QLatin1Char(':') + QString::number(proxy.port(80));
    });
}

QString frmDownload::DateiName(const QString& Pfad) {
    // "/zhq/zhqupdate.deb" gives "zhqupdate.deb". Without a slash, a drive prefix is dropped
    // ("C:setup" gives "setup"), and otherwise the whole text is returned.
    if (const qsizetype slash = Pfad.lastIndexOf(QLatin1Char('/')); slash >= 0) return Pfad.mid(slash + 1);
    if (Pfad.indexOf(QLatin1Char(':')) == 1) return Pfad.mid(2);
    return Pfad;
}

void frmDownload::ShowProgress(ProgressBox* picProgress, qint64 Value, qint64 Min, qint64 Max, bool bShowProzent) {
    // Value is clamped to Min..Max, but the percent is taken against Max alone. With Max below 1
    // the percent is 100.
    qint64 v = Value < Min ? Min : Value;
    if (v > Max) v = Max;
    // floor(x + 0.5) rounds halves up: 5 of 200 bytes is 2.5 %, shown as 3 %.
    const int percent = Max >= 1 ? int(std::floor(double(v) / double(Max) * 100.0 + 0.5)) : 100;
    // Half a pixel goes to the even neighbour.
    const int fill = v > 0 ? int(std::nearbyint(picProgress->width() / 100.0 * percent)) : 0;
    picProgress->draw(fill, bShowProzent ? percent : -1);
}

// The status keeps one style at a time; each call sets weight, colour and text together.
void frmDownload::setStatus(bool bold, const QColor& color, const QString& text) {
    QFont f = lblStatus->font();
    f.setBold(bold);
    lblStatus->setFont(f);
    QPalette p = lblStatus->palette();
    p.setColor(QPalette::WindowText, color);
    lblStatus->setPalette(p);
    lblStatus->setText(text);
}

void frmDownload::Timer1_Timer() {
    EventHandler(QStringLiteral("frmDownload.Timer1_Timer"), {}, [this] {
        // The timer is single-shot, so it fires once; stopping it here changes nothing in that
        // case.
        Timer1->stop();
        SetUpdateFile();
        lblStatus->setText(QStringLiteral("ready to download now..."));
        cmdDownload->setEnabled(true);
    });
}

void frmDownload::SetUpdateFile() {
    InnerProcedure(QStringLiteral("frmDownload.SetUpdateFile"), {}, [this] {
        const QUrl updateFile = FileUrl(QStringLiteral(".update"));
        const inet::Reply reply = ReadSiteFile(updateFile);
        // A timeout raises kReadTimedOut and any other failed read raises kReadFailed, each with
        // the reply's error text.
        if (ReadFailed(reply))
            Raise(reply.outcome == inet::Reply::Outcome::TimedOut ? kReadTimedOut : kReadFailed,
                                reply.error);
        const QUrl setup = makerweb::page(QStringLiteral("zhq/zhqsetup.deb"));
        const QUrl update = makerweb::page(QStringLiteral("zhq/zhqupdate.deb"));
        const Answer answer = ReadAnswer(reply);
        // The setup package is the default. The update package is chosen only for a valid answer
        // whose release is no newer than OwnRelease(). A missing version or an invalid answer also
        // shows a red status but keeps the setup package.
        QUrl chosen = setup;
        if (answer.kind == AnswerKind::NoVersion)
            setStatus(true, kRed, QStringLiteral("File not found! (%1)").arg(updateFile.fileName()));
        else if (answer.kind == AnswerKind::Invalid)
            setStatus(true, kRed, QStringLiteral("Type mismatch! (%1)").arg(updateFile.fileName()));
        else if (answer.release <= OwnRelease())
            chosen = update;
        txtURL->setText(chosen.toString());
        // Only the file's name is lower-cased: the data folder keeps its case.
        txtLocalFile->setText(gsDataFolder() + QLatin1Char('/') + DateiName(chosen.path()).toLower());
    });
}

void frmDownload::cmdDownload_Click() {
    EventHandler(QStringLiteral("frmDownload.cmdDownload_Click"), {}, [this] {
        // Any earlier bold or coloured status is reset to plain black while keeping its text.
        setStatus(false, kBlack, lblStatus->text());
        if (txtURL->text().isEmpty()) {
            MsgBox(QStringLiteral("Bitte zunächst eine gültige URL eingeben"), vbInformation, QStringLiteral("ZHQ"));
            return;
        }
        if (txtLocalFile->text().isEmpty()) {
            MsgBox(QStringLiteral("Bitte zunächst einen lokalen Dateinamen eingeben"), vbInformation,
                   QStringLiteral("ZHQ"));
            return;
        }
        // The proxy is "server:port" from the trimmed fields when the box is ticked, and empty
        // otherwise.
        const QString proxy = chkbProxy->isChecked()
                                  ? txtbProxyServer->text().trimmed() + QLatin1Char(':') + txtbProxyPort->text().trimmed()
                                  : QString();
        // A signature left from an earlier run is removed, so it can never be checked against the
        // new package.
        QFile::remove(txtLocalFile->text() + QStringLiteral(".minisig"));
        // The close button is hidden while a transfer runs.
        modForms::ShowCloseButton(this, false);
        FileDownload = new clsDownload(this);
        FileDownload->SetBodyLimit(kPackageLimit);
        connect(FileDownload, &clsDownload::Start, this, &frmDownload::FileDownload_Start);
        connect(FileDownload, &clsDownload::Progress, this, &frmDownload::FileDownload_Progress);
        connect(FileDownload, &clsDownload::Finished, this, &frmDownload::FileDownload_Finished);
        // If DoDownload refuses to start, the object is released and the close button returns,
        // while the buttons keep their state.
        if (FileDownload->DoDownload(txtURL->text(), txtLocalFile->text(), proxy)) {
            cmdDownload->setEnabled(false);
            cmdAbort->setEnabled(true);
            cmdInstall->setEnabled(false);
            // The stall timer is started here and restarted on Start and on every Progress.
            stallTimer_.start(kStallLimitMs);
        } else {
            releaseDownload();
            modForms::ShowCloseButton(this, true);
        }
    });
}

void frmDownload::FileDownload_Start() {
    EventHandler(QStringLiteral("frmDownload.FileDownload_Start"), {}, [this] {
        lblStatus->setVisible(true);
        stallTimer_.start(kStallLimitMs);
    });
}

void frmDownload::FileDownload_Progress(qint64 BytesLoaded, qint64 Filesize) {
    EventHandler(QStringLiteral("frmDownload.FileDownload_Progress(BytesLoaded,Filesize)"),
                 {qint64(BytesLoaded), qint64(Filesize)}, [&] {
                     lblStatus->setText(QStringLiteral("%1 of %2 bytes").arg(BytesLoaded).arg(Filesize));
                     ShowProgress(picProgress, BytesLoaded, 0, Filesize, true);
                     stallTimer_.start(kStallLimitMs);
                 });
}

void frmDownload::FileDownload_Finished() {
    EventHandler(QStringLiteral("frmDownload.FileDownload_Finished"), {}, [this] {
        stallTimer_.stop();
        // FileDownload is null after a refusal or an abort has already released it, so a late
        // Finished does nothing.
        if (!FileDownload) return;
        // The outcome is copied before releaseDownload schedules the object's deletion.
        const clsDownload::DownloadOutcome outcome = FileDownload->Outcome();
        releaseDownload();
        const QString url = txtURL->text();
        if (!outcome.complete()) {
            // An HTTP error reports its status code, and every other failure reports the
            // component's own text.
            const QString reason = outcome.state == clsDownload::DownloadState::HttpError
                                       ? QStringLiteral("the server answered HTTP %1").arg(outcome.httpStatus)
                                       : outcome.errorText;
            // The reason ends in the window's own full stop, unless it has one.
            refuse(QStringLiteral("The download of %1 failed: %2%3")
                       .arg(url, reason, reason.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")));
            return;
        }
        // Only a file signed with the maker's key is kept.
        const inet::Reply signature = ReadSiteFile(QUrl(url + QStringLiteral(".minisig")));
        // A missing or unreadable signature on the site refuses the package, and refuse deletes
        // it.
        if (!signature.ok()) {
            refuse(QStringLiteral("The download of %1 has no signature of the maker (%2).").arg(url, signature.error));
            return;
        }
        // Stored whole or refused: a cut signature would be refused as no
        // signature at all, hiding the full disk behind it.
        QFile sigFile(txtLocalFile->text() + QStringLiteral(".minisig"));
        QString reason;
        // reason is set when the open fails, when writeWhole fills it in, or when closing reports
        // an error; an empty reason means the signature was stored.
        if (!sigFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            reason = sigFile.errorString();
        else if (platform::io::writeWhole(sigFile, signature.body, &reason)) {
            sigFile.close();
            if (sigFile.error() != QFileDevice::NoError) reason = sigFile.errorString();
        }
        if (!reason.isEmpty()) {
            refuse(QStringLiteral("The signature can not be stored: %1.").arg(reason));
            return;
        }
        // Only after the signature is stored beside the package can the package be verified.
        if (const QString why = verifyLocalFile(); !why.isEmpty()) {
            refuse(QStringLiteral("The download of %1 is not the maker's release: %2").arg(url, why));
            return;
        }
        // Success shows the close button, disables download and abort, and makes install the
        // default button.
        restoreCloseBox();
        setStatus(true, kBlue, QStringLiteral("Download completed."));
        cmdDownload->setEnabled(false);
        cmdAbort->setEnabled(false);
        cmdInstall->setEnabled(true);
        cmdInstall->setDefault(true);
    });
}

QString frmDownload::verifyLocalFile() const {
    QString why;
    // Without a usable update key, the key's error text is the refusal reason.
    const auto key = minisign::UpdateKey(&why);
    if (!key) return why;
    QByteArray comment;
    // The package is checked against the signature file beside it, and the signature's trusted
    // comment is returned for the purpose check.
    if (QString error = minisign::VerifyFileWithSignatureBeside(txtLocalFile->text(), *key, &comment);
        !error.isEmpty())
        return error;
    // Signed by the maker is not enough: the signature must be for this file
    // and for a release newer than the running one.
    const Release own = OwnRelease();
    // The comment must name this package's file name, and the release check is made against the
    // running major, minor and revision.
    return minisign::CheckPurpose(comment, DateiName(txtLocalFile->text()), {own.major, own.minor, own.revision});
}

void frmDownload::releaseDownload() {
    // deleteLater is used because this can run inside a slot of the object's own signal, where
    // deleting it at once is not allowed in Qt.
    if (FileDownload) FileDownload->deleteLater();
    FileDownload = nullptr;
}

void frmDownload::refuse(const QString& why) {
    stallTimer_.stop();
    releaseDownload();
    // A refusal deletes both the package and its signature.
    QFile::remove(txtLocalFile->text());
    QFile::remove(txtLocalFile->text() + QStringLiteral(".minisig"));
    restoreCloseBox();
    setStatus(true, kRed, QStringLiteral("Download incomplete."));
    cmdDownload->setEnabled(true);
    cmdAbort->setEnabled(false);
    cmdInstall->setEnabled(false);
    // A second box over the open question would hide it.
    if (questionOpen_)
        pendingRefusal_ = why;
    else
        MsgBox(why, vbExclamation, QStringLiteral(" Download"));
}

void frmDownload::restoreCloseBox() {
    // While the question is open, showing the close button is deferred to the answer.
    if (questionOpen_)
        closeBoxPending_ = true;
    else
        modForms::ShowCloseButton(this, true);
}

void frmDownload::cmdAbort_Click() {
    EventHandler(QStringLiteral("frmDownload.cmdAbort_Click"), {}, [this] {
        // The transfer goes on while the question waits; whatever its end
        // changes on the window waits for the answer, and the window can not
        // be closed under its own question.
        const QPointer<frmDownload> self(this);
        questionOpen_ = true;
        const int answer = MsgBox(QStringLiteral("Cancel download now?  "), vbYesNo | vbQuestion | vbDefaultButton2,
                                  QStringLiteral(" Download"));
        if (!self) return;
        questionOpen_ = false;
        if (closeBoxPending_) {
            closeBoxPending_ = false;
            modForms::ShowCloseButton(this, true);
        }
        // A refusal that came in during the question is shown now, and the answer is ignored
        // because the transfer has already ended.
        if (!pendingRefusal_.isEmpty()) {
            MsgBox(std::exchange(pendingRefusal_, QString()), vbExclamation, QStringLiteral(" Download"));
            return;
        }
        // The transfer may have ended while the question was open: then
        // nothing is left to stop and its outcome stands.
        if (answer != vbYes || !FileDownload) return;
        FileDownload->AbortDownload();
        stallTimer_.stop();
        releaseDownload();
        // Only the package is removed here; a signature is stored only after a finished transfer.
        QFile::remove(txtLocalFile->text());
        setStatus(true, kRed, QStringLiteral("Download incomplete."));
        cmdDownload->setEnabled(true);
        cmdAbort->setEnabled(false);
        modForms::ShowCloseButton(this, true);
    });
}

void frmDownload::cmdInstall_Click() {
    EventHandler(QStringLiteral("frmDownload.cmdInstall_Click"), {}, [this] {
        const QString f = txtLocalFile->text();
        // A missing package makes install return without any message.
        if (!QFileInfo::exists(f)) return; // the downloaded file is gone
        // The file may have been changed since it was checked.
        if (const QString why = verifyLocalFile(); !why.isEmpty()) {
            refuse(QStringLiteral("%1 is not the maker's release: %2").arg(f, why));
            return;
        }
        const QString starter = StarterPath();
        // Without an executable starter, the dialog closes, the user is told to run the package by
        // hand, the package is opened with the desktop's program for it, and the program ends.
        if (!QFileInfo(starter).isExecutable()) {
            close();
            MsgBox(QStringLiteral("File <runsetup> missing! Please exit the\r\n"
                                  "Talvenor now, execute...\r\n\r\n%1     \r\n\r\n"
                                  "and restart the Talvenor manually.")
                       .arg(f),
                   vbExclamation, QStringLiteral(" Talvenor"));
            // The package goes to the desktop's program for it; it is never run.
            zhq::shell::openFile(f);
            frmExit::EndProgram();
            return;
        }
        QProcess process;
        process.setProgram(starter);
        process.setArguments({f});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The starter receives this process's id in ZHQ_PARENT_PID, on top of the full system
        // environment.
        environment.insert(QStringLiteral("ZHQ_PARENT_PID"), QString::number(QCoreApplication::applicationPid()));
        process.setProcessEnvironment(environment);
        // A failed start raises errFileNotFound with QProcess's error text; otherwise the program
        // exits, leaving the starter running on its own.
        if (!process.startDetached())
            Raise(errFileNotFound, process.errorString());
        modMainbas::ExitZHQ();
    });
}

QString frmDownload::StarterPath() {
    // By default the starter is "runsetup" in the running program's folder.
    return starterPathOverride().isEmpty()
               ? QCoreApplication::applicationDirPath() + QStringLiteral("/runsetup")
               : starterPathOverride();
}

void frmDownload::SetStarterPath(const QString& path) {
    starterPathOverride() = path;
}

void frmDownload::closeEvent(QCloseEvent* event) {
    // Closing is refused while a transfer runs or the abort question is open.
    if (transferring() || questionOpen_) {
        event->ignore(); // no close box while a transfer runs or its question is open
        return;
    }
    QDialog::closeEvent(event);
}

void frmDownload::keyPressEvent(QKeyEvent* event) {
    // The window has no key handling of its own: Esc does not close it (the
    // close box does); Enter still presses the default button.
    if (event->key() == Qt::Key_Escape) {
        // Escape is consumed here, so QDialog never turns it into reject.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmDownload::reject() {
    // reject is ignored under the same conditions as closeEvent, so no path closes the dialog
    // during a transfer or its question.
    if (!transferring() && !questionOpen_) QDialog::reject();
}
