#pragma once
// Explaining an event's source on the details window: the built-in table, the
// local cache (Linux/Cache in the data folder, one .txt and one .gif per
// source), and the online source store under the online-access setting.

#include <QString>
#include <QUrl>

namespace modLinux {

// The one way a source name becomes part of a file name or an address: bytes
// of its UTF-8 form outside A-Z a-z 0-9 "-" "_" "~", and a "." at the start,
// become %XX. The result holds no "/" and is never "." or "..", so it stays a
// single name inside the cache and a single segment of an address.
QString fnSourceResourceName(const QString& sSource);

// Cache files of a source.
QString SourceCacheTextPath(const QString& sSource);
QString SourceCachePicturePath(const QString& sSource);

// The folder of the online store: the internal source server's "qyb/" when
// one is set and answers, else "qyb/sources/" below the web base.
QString SourceBaseAddress();
// True when the internal source server is set and answers.
bool SourceServerAnswers();
QUrl SourceTextAddress(const QString& sSource);
QUrl SourcePictureAddress(const QString& sSource);

// Time limits (program clock) of one online read and of the source server's
// reachability test.
inline constexpr qint64 kSourceReadLimitMs = 15000;
inline constexpr qint64 kSourceServerTestMs = 800;

// Explains sSource on the details window (created when missing). A failure
// goes to the error capture and on to the caller.
void SourceDescription(QString sSource);

// Cache readers: line 1 and line 2 of a cache text file, or "". A line ends
// at the first CR (an LF right behind it is skipped).
QString GetSourceHeader(const QString& sLocalFile);
QString GetSourceDescription(const QString& sLocalFile);

// Online reads: line 2 of the answer, and line 1 when Zeile is 1. Only an
// HTTP 200 answer counts; another status reads as no entry; no answer at all
// (refused, unresolved, past the time limit) is a failure.
QString GetURLSource(const QUrl& Pfad);
QString GetURLSourceLine(const QUrl& Pfad, qint32 Zeile);

// The online headline and description; they set the star and the submit
// button of the details window. The description also shows its text (or the
// not-found text) in the window before a first hit is kept in the cache.
QString fnOnlineSourceHeader(const QString& strSource);
QString fnOnlineSourceDescription(const QString& strSource);

// Fetches a source's picture; a picture that loads is kept in sLocalFile and
// shown on the details window. Anything else changes nothing.
void DownloadWebPicture(const QUrl& sURL, const QString& sLocalFile);

// Writes a source's cache text as a submission does: line 1 the full name
// as given (empty for a name of blanks), line 2 the description when not
// empty, its line breaks turned into blanks; every line ends with CR LF.
void WriteSourceCacheRecord(const QString& sSource, const QString& fullName, const QString& description);

} // namespace modLinux
