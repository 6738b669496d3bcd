/*
 * Explains an event source on the Linux event details window by trying, in turn, the built-in
 * table, the local cache files and the online store. SourceDescription drives the search: it
 * paints a waiting state, pumps paint events, then stops at the first stage that yields something.
 * The online-access setting decides whether it goes online, and after which question. After each
 * modal dialog or network read, a QPointer check makes sure the window still exists before it is
 * touched. Source names pass through fnSourceResourceName before they become cache file names or
 * address segments, so the cache and the store name a source alike. Online lookups write a record
 * only where none exists, while WriteSourceCacheRecord replaces one through QSaveFile.
 */
#include "app/events/sourceinfo.h"

#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/settings.h"
#include "app/events/frmCodConnect.h"
#include "app/events/frmInternetOptions.h"
#include "app/events/frmLinuxEventProperties.h"
#include "app/events/sourcetable.h"
#include "app/info/inetreader.h"
#include "app/logs/engine/modLinux.h"
#include "app/logs/engine/text1252.h"
#include "platform/io/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QNetworkProxy>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTcpSocket>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace modLinux {
namespace {

using Mark = frmLinuxEventProperties::SourceMark;

// Shown in the description box and returned when the store has no description; it never goes into
// a cache record, which keeps at most the header in that case.
const QString kNotFoundOnline = QStringLiteral(
    "Could not find the source description online. Please submit the source information. Thanks!");
// Shown instead of any lookup when the online-access setting reads "0".
const QString kPleaseSubmit = QStringLiteral("Please submit the source information. Thanks!");

// Error numbers of the online reads.
constexpr int32_t errNoAnswer = 35761;    // the time limit ran out
// readOnline raises errNoAnswer when inet::Get times out and errCannotReach for every other failed
// transfer; an HTTP error status is neither and reads as an empty answer.
constexpr int32_t errCannotReach = 35754; // refused, unresolved, broken

// Pictures larger than this are not taken.
constexpr qint64 kMaxPictureBytes = 1024 * 1024;

// Ends with a slash so a file name can be appended directly; gsDataFolder is asked again on every
// call.
QString cacheFolder() {
    return gsDataFolder() + QStringLiteral("/Linux/Cache/");
}

// The not-found mark always comes with the submit button shown, and the online mark below with it
// hidden, so the button follows the star.
void markNotFoundOnline(frmLinuxEventProperties& form) {
    form.setSourceMark(Mark::NotFound);
    form.cmdSendSourceInformation->show();
}

void markFoundOnline(frmLinuxEventProperties& form) {
    form.setSourceMark(Mark::Online);
    form.cmdSendSourceInformation->hide();
}

// The lines of a cache text file as it is read back: a line ends at the
// first CR, an LF right behind it is skipped; a lone LF stays in the line.
QStringList readCacheLines(const QString& path, int wanted) {
    QFile file(path);
    // A missing file reads as no lines, so the header and description readers return ""; an
    // existing file that cannot be opened raises errPathFileAccess instead.
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) Raise(errPathFileAccess, file.errorString());
    // At most 256 KiB are read; a line still running at that point ends there.
    const QByteArray data = file.read(256 * 1024);
    QStringList lines;
    qsizetype pos = 0;
    // Example: "Head\r\nDesc\r\n" with wanted 2 gives "Head" (end 4, the LF at 5 skipped, pos 6)
    // and then "Desc"; "A\nB\r\n" gives the single line "A\nB". Stopping after wanted lines leaves
    // the rest unparsed.
    while (pos < data.size() && lines.size() < wanted) {
        qsizetype end = data.indexOf('\r', pos);
        if (end < 0) end = data.size();
        lines << QString::fromUtf8(data.mid(pos, end - pos));
        pos = end + 1;
        if (pos < data.size() && data[pos] == '\n') ++pos;
    }
    return lines;
}

// One cache text line: no line breaks inside.
QString cacheLine(QString s) {
    // The CR LF pair is replaced first so it becomes one blank, not two: "a\r\nb" turns into "a
    // b".
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// Every line is flattened by cacheLine and ends with CR LF, so line n of the record is exactly
// what readCacheLines returns as line n; {"H", "D"} becomes "H\r\nD\r\n".
QByteArray cacheRecord(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += cacheLine(line).toUtf8() + "\r\n";
    return bytes;
}

// Creates a cache text file that does not exist yet. A record that does not
// reach the disk whole (a full disk) is removed again: an empty or cut file
// would be read as the explanation on every later showing.
void createCacheText(const QString& path, const QStringList& lines) {
    // Creates the cache folder below the data folder on the first write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // NewOnly makes the open fail when the file already exists, so only one writer ever fills a
    // record; Unbuffered sends the bytes straight to the file, so a short write shows in
    // writeWhole rather than only at close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        if (file.exists()) return; // someone else was first; a hit never replaces a record
        Raise(errPathFileAccess, file.errorString());
    }
    QString reason;
    if (!platform::io::writeWhole(file, cacheRecord(lines), &reason)) {
        // The cut file is removed before the device error is raised.
        file.remove();
        Raise(errDeviceIO, reason);
    }
}

// The answer of the online store as text: "" for any status but 200.
QString readOnline(const QUrl& url) {
    const inet::Reply reply = inet::Get(url, kSourceReadLimitMs);
    switch (reply.outcome) {
    case inet::Reply::Outcome::Ok:
        return QString::fromUtf8(reply.body);
    case inet::Reply::Outcome::HttpStatus:
        // A non-200 status gives "", which every caller treats as no entry.
        return QString();
    case inet::Reply::Outcome::TimedOut:
        // TimedOut raises errNoAnswer; every other outcome falls through to errCannotReach. Both
        // carry the reply's error text.
        Raise(errNoAnswer, reply.error);
    default:
        Raise(errCannotReach, reply.error);
    }
}

// Line n (from 0) of an answer split at LF, without the CR of a CR LF end.
QString answerLine(const QString& text, int n) {
    // Example: "Head\r\nDesc\r\n" splits into "Head\r", "Desc\r" and ""; n = 1 gives "Desc", and n
    // = 5 gives "". Only a trailing CR is cut; one inside a line stays.
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (n >= lines.size()) return QString();
    QString line = lines[n];
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    return line;
}

// Tests reachability with a bare TCP connect, with no HTTP request and no proxy. The port is the
// address's own, or else 443 for https and 80 for anything else.
bool sourceServerAnswers(const QUrl& server) {
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(server.host(),
                         quint16(server.port(server.scheme() == QLatin1String("https") ? 443 : 80)));
    // The program-clock limit becomes real time by dividing by Clock::SpeedFactor, rounded up and
    // held within 1 to 60000 ms. At factor 2, 800 waits 400 ms; at factor 0.01 it would be 80000
    // and waits 60000.
    const double realMs = double(kSourceServerTestMs) / Clock::SpeedFactor();
    return socket.waitForConnected(int(std::clamp(std::ceil(realMs), 1.0, 60000.0)));
}

// Explains sSource from what the online store has.
void onlineLookup(frmLinuxEventProperties& form, const QString& sSource, const QUrl& pictureAddress,
                  const QString& picturePath) {
    // The step buttons stay off for the whole lookup; alive lets the later steps and the Enable
    // guard see whether the window still exists after each network read.
    QPointer<frmLinuxEventProperties> alive(&form);
    form.cmdUp->setEnabled(false);
    form.cmdDown->setEnabled(false);
    // The step buttons come back however the lookup ends.
    struct Enable {
        QPointer<frmLinuxEventProperties> form;
        // Runs on every way out, a raised error included, and re-enables only a window that still
        // exists.
        ~Enable() {
            if (form) {
                form->cmdUp->setEnabled(true);
                form->cmdDown->setEnabled(true);
            }
        }
    } enable{alive};

    const QString header = fnOnlineSourceHeader(sSource);
    if (!alive) return;
    form.lbSourceHeader->setText(header);
    fnOnlineSourceDescription(sSource); // shows the description itself
    if (!alive) return;
    // The picture is fetched only when fnSourceIcon, given the name in its ANSI form, returns
    // kUnlistedSourceIcon.
    if (fnSourceIcon(logtext::toAnsi(sSource)) == kUnlistedSourceIcon)
        DownloadWebPicture(pictureAddress, picturePath);
}

} // namespace

// Encodes the UTF-8 bytes one by one. For example, "sshd" stays "sshd", "cron.d/x" becomes
// "cron.d%2Fx", ".x" becomes "%2Ex" and "ü" becomes "%C3%BC". An empty name gives "", so its text
// path ends in "/.txt".
QString fnSourceResourceName(const QString& sSource) {
    const QByteArray bytes = sSource.toUtf8();
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '~' || (c == '.' && i > 0);
        // char may be signed; the uchar cast below keeps a byte above 0x7F as two hex digits, and
        // toUpper only turns hex letters into capitals.
        if (plain)
            name += QLatin1Char(c);
        else
            name += QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return name;
}

// Both cache paths share the encoded name and differ only in .txt and .gif.
QString SourceCacheTextPath(const QString& sSource) {
    return cacheFolder() + fnSourceResourceName(sSource) + QStringLiteral(".txt");
}

QString SourceCachePicturePath(const QString& sSource) {
    return cacheFolder() + fnSourceResourceName(sSource) + QStringLiteral(".gif");
}

// An empty setting answers false without touching the network; otherwise the address must pass
// inet::IsWebAddress and then take a connection within kSourceServerTestMs.
bool SourceServerAnswers() {
    const QString server = settings::sourceServer();
    if (server.isEmpty()) return false;
    const QUrl url(server);
    return inet::IsWebAddress(url) && sourceServerAnswers(url);
}

QString SourceBaseAddress() {
    QString server = settings::sourceServer();
    if (SourceServerAnswers()) {
        if (!server.endsWith(QLatin1Char('/'))) server += QLatin1Char('/');
        return server + QStringLiteral("qyb/");
    }
    return settings::webBase() + QStringLiteral("qyb/sources/");
}

QUrl SourceTextAddress(const QString& sSource) {
    return QUrl(SourceBaseAddress() + fnSourceResourceName(sSource) + QStringLiteral(".txt"));
}

QUrl SourcePictureAddress(const QString& sSource) {
    return QUrl(SourceBaseAddress() + fnSourceResourceName(sSource) + QStringLiteral(".gif"));
}

// value(0) and value(1) return "" when the file is missing or holds fewer lines.
QString GetSourceHeader(const QString& sLocalFile) {
    return InnerProcedure(QStringLiteral("modLinux.GetSourceHeader(sLocalFile)"), sLocalFile,
                          [&] { return readCacheLines(sLocalFile, 1).value(0); });
}

QString GetSourceDescription(const QString& sLocalFile) {
    return InnerProcedure(QStringLiteral("modLinux.GetSourceDescription(sLocalFile)"), sLocalFile,
                          [&] { return readCacheLines(sLocalFile, 2).value(1); });
}

// An answer starting with "<" counts as no entry; otherwise the second LF-separated line of the
// answer is returned.
QString GetURLSource(const QUrl& Pfad) {
    return InnerProcedure(QStringLiteral("modLinux.GetURLSource(Pfad)"), Pfad.toString(), [&] {
        const QString text = readOnline(Pfad);
        if (text.startsWith(QLatin1Char('<'))) return QString();
        return answerLine(text, 1);
    });
}

QString GetURLSourceLine(const QUrl& Pfad, qint32 Zeile) {
    return InnerProcedure(QStringLiteral("modLinux.GetURLSourceLine(Pfad,Zeile)"), {Pfad.toString(), Zeile},
                          [&] {
                              const QString text = readOnline(Pfad);
                              // Only Zeile 1 gives text: the answer's first line, and only when
                              // that line does not start with "<". An empty answer gives "".
                              if (text.isEmpty() || Zeile != 1) return QString();
                              const QString line = answerLine(text, 0);
                              return line.startsWith(QLatin1Char('<')) ? QString() : line;
                          });
}

// A missing online headline falls back to the name shown in lbSource; the star and the submit
// button are set either way.
QString fnOnlineSourceHeader(const QString& strSource) {
    return InnerProcedure(QStringLiteral("modLinux.fnOnlineSourceHeader(strSource)"), strSource, [&] {
        frmLinuxEventProperties& form = linuxEventProperties();
        QString header = GetURLSourceLine(SourceTextAddress(strSource), 1);
        if (header.isEmpty()) {
            header = form.lbSource->text();
            markNotFoundOnline(form);
        } else {
            markFoundOnline(form);
        }
        return header;
    });
}

QString fnOnlineSourceDescription(const QString& strSource) {
    return InnerProcedure(QStringLiteral("modLinux.fnOnlineSourceDescription(strSource)"), strSource, [&] {
        const QUrl address = SourceTextAddress(strSource);
        const QString cacheFile = SourceCacheTextPath(strSource);
        frmLinuxEventProperties& form = linuxEventProperties();
        QPointer<frmLinuxEventProperties> alive(&form);
        const QString header = form.lbSourceHeader->text();
        const QString description = GetURLSource(address);
        // A window closed during the read leaves the window and the cache untouched, and the
        // fetched text is still returned.
        if (!alive) return description;
        // What was fetched shows before its record is written: a record that
        // cannot be kept (a full disk) goes on to the error report, and the
        // window does not stay on the searching text.
        if (!description.isEmpty()) {
            markFoundOnline(form);
            form.txtbSourceDesc->setPlainText(description);
            // A hit is cached as header and description only when no record exists yet; an
            // existing record is never replaced here.
            if (!QFileInfo::exists(cacheFile)) createCacheText(cacheFile, {header, description});
            return description;
        }
        markNotFoundOnline(form);
        form.txtbSourceDesc->setPlainText(kNotFoundOnline);
        // A miss keeps a header-only record only when the header differs from lbSource, that is,
        // when the store had a headline. Since fnOnlineSourceHeader falls back to lbSource's text,
        // a source with neither line leaves no record and is looked up again the next time.
        if (!QFileInfo::exists(cacheFile) && header != form.lbSource->text())
            createCacheText(cacheFile, {header});
        return kNotFoundOnline;
    });
}

void DownloadWebPicture(const QUrl& sURL, const QString& sLocalFile) {
    InnerProcedure(QStringLiteral("modLinux.DownloadWebPicture(sURL,sLocalFile)"),
                   {sURL.toString(), sLocalFile}, [&] {
                       const inet::Reply reply = inet::Get(sURL, kSourceReadLimitMs, kMaxPictureBytes);
                       if (!reply.ok()) return;
                       // Only a picture that loads is kept; anything else would fail on every showing.
                       QImage image;
                       if (!image.loadFromData(reply.body)) return;
                       QDir().mkpath(QFileInfo(sLocalFile).absolutePath());
                       platform::io::saveFile(sLocalFile, reply.body);
                       // The picture shows only on a details window that is already loaded; none
                       // is created for it.
                       if (linuxEventPropertiesLoaded())
                           linuxEventProperties().setSourcePicture(QPixmap::fromImage(image));
                   });
}

// Unlike createCacheText, this replaces an existing record. QSaveFile writes to a temporary file
// that becomes the record only on commit, so a failed write or commit leaves the old record as it
// was. Example: fullName "Foo" with an empty description gives "Foo\r\n".
void WriteSourceCacheRecord(const QString& sSource, const QString& fullName, const QString& description) {
    InnerProcedure(QStringLiteral("modLinux.WriteSourceCacheRecord(sSource)"), sSource, [&] {
        QStringList lines{fullName};
        if (!description.isEmpty()) lines << description;
        const QString path = SourceCacheTextPath(sSource);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) Raise(errPathFileAccess, file.errorString());
        const QByteArray record = cacheRecord(lines);
        // A short write raises before the commit, so the half-written record is discarded.
        if (file.write(record) != record.size()) Raise(errDeviceIO, file.errorString());
        QString reason;
        if (!platform::io::commitSaveFile(file, &reason)) Raise(errDeviceIO, reason);
    });
}

// sSource is taken by value because the powersave rule rewrites it below.
void SourceDescription(QString sSource) {
    InnerProcedure(QStringLiteral("modLinux.SourceDescription(sSource)"), sSource, [&] {
        // These paths and the picture address are built from the name as given, before the
        // powersave rule. Building the address already runs the source server test, before the
        // waiting state is painted.
        const QString textPath = SourceCacheTextPath(sSource);
        const QString picturePath = SourceCachePicturePath(sSource);
        const QUrl pictureAddress = SourcePictureAddress(sSource);

        frmLinuxEventProperties& form = linuxEventProperties();
        QPointer<frmLinuxEventProperties> alive(&form);
        const QString shown = form.lbSource->text();

        // Waiting state, painted before anything is looked up.
        form.setSourceMark(Mark::Searching);
        form.imgSourceStar->repaint();
        form.txtbSourceDesc->setPlainText(QStringLiteral("searching for ") + shown +
                                          QStringLiteral(" source information..."));
        form.txtbSourceDesc->repaint();
        form.lbSourceHeader->setText(shown);
        form.lbSourceHeader->repaint();
        // Lets pending paint events run without handling user input; the window is checked
        // afterwards before it is used again.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!alive) return;

        // Only the built-in lookup and onlineLookup see the mapped name; the cache paths and
        // picture address above keep the original.
        sSource = ApplyPowersaveRule(sSource);

        // A built-in entry ends the search: neither the cache nor the network is touched.
        if (const BuiltInSource* entry = FindBuiltInSource(sSource)) {
            form.lbSourceHeader->setText(QString::fromUtf8(entry->fullName));
            form.txtbSourceDesc->setPlainText(QString::fromUtf8(entry->description));
            form.cmdSendSourceInformation->hide();
            form.setSourceMark(Mark::BuiltIn);
            return;
        }

        // Cache. A picture that does not load is removed, not shown.
        const bool textCached = QFileInfo::exists(textPath);
        QPixmap cachedPicture;
        bool pictureCached = QFileInfo::exists(picturePath);
        if (pictureCached && !cachedPicture.load(picturePath)) {
            QFile::remove(picturePath);
            pictureCached = false;
        }
        if (textCached || pictureCached) {
            if (textCached) {
                form.lbSourceHeader->setText(GetSourceHeader(textPath));
                form.txtbSourceDesc->setPlainText(GetSourceDescription(textPath));
                form.cmdSendSourceInformation->hide();
            }
            if (pictureCached) {
                form.setSourcePicture(cachedPicture);
                form.picSource->repaint();
            }
            form.setSourceMark(Mark::Cache);
            return;
        }

        // The online-access setting; asked for when it was never made.
        if (!settings::exists(settings::OnlineDatabaseAccess)) {
            frmInternetOptions options(&form);
            options.ClearOptions();
            options.cmdSave->setEnabled(false);
            options.exec();
        }
        if (!alive) return;
        QString access = settings::text(settings::OnlineDatabaseAccess);

        if (access == QLatin1String("0")) {
            form.txtbSourceDesc->setPlainText(kPleaseSubmit);
            form.cmdSendSourceInformation->show();
            form.setSourceMark(Mark::NotFound);
            return;
        }
        if (access == QLatin1String("1")) {
            // The ask dialog answers through the form's tag. The tag is cleared before, so no
            // earlier answer is taken, and after, so none is left over.
            form.setTag(QString());
            {
                frmCodConnect ask(&form);
                ask.exec();
            }
            if (!alive) return;
            const QString answer = form.tag();
            form.setTag(QString());
            if (answer == QLatin1String("yes")) {
                onlineLookup(form, sSource, pictureAddress, picturePath);
                return;
            }
            // "no" sets only the mark; the description keeps the searching text.
            if (answer == QLatin1String("no")) {
                form.setSourceMark(Mark::NotFound);
                return;
            }
            // After "configure" the setting is read again. A change to "2" goes online at the last
            // step, while "0" or "1" end here without any lookup.
            if (answer == QLatin1String("configure")) {
                {
                    frmInternetOptions options(&form);
                    options.exec();
                }
                if (!alive) return;
                access = settings::text(settings::OnlineDatabaseAccess);
            } else {
                // Any other answer, such as an empty tag, becomes "1", which the last step does
                // not act on.
                access = QStringLiteral("1");
            }
        }
        // Reached with "2" either from the start or after configuring; any other value ends with
        // the window as painted.
        if (access == QLatin1String("2")) onlineLookup(form, sSource, pictureAddress, picturePath);
    });
}

} // namespace modLinux
