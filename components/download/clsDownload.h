#pragma once
// clsDownload: fetches one URL over HTTP/1.1 (or https) into a local file,
// directly or through an HTTP proxy, and reports start, progress and the end.
//
// Asynchronous and single-threaded: DoDownload returns at once; the signals
// follow on the thread that owns the object while its event loop runs.
// A slot may call AbortDownload, DoDownload again, or delete the object.
//
// Every download ends in exactly one of two ways: AbortDownload (no further
// signal) or Finished, raised once. After Finished, Outcome() says whether the
// file is complete; the file then holds exactly the served body when it is.
#include "components/download/tamblinGlobal.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class TAMBLIN_EXPORT clsDownload : public QObject {
    Q_OBJECT
public:
    enum class DownloadState {
        Idle,       // no download started yet
        Running,    // DoDownload returned true, Finished not yet raised
        Complete,   // a 2xx answer and its whole body are in the file
        HttpError,  // the server answered with a status other than 2xx; nothing was written
        Incomplete, // the connection ended before the whole body arrived; the part stays
        Failed,     // a connection, TLS, protocol or file error (see errorText)
        Aborted,    // AbortDownload ended it; the part stays
    };
    struct DownloadOutcome {
        DownloadState state = DownloadState::Idle;
        int httpStatus = 0;     // status code of the answer, 0 when none arrived
        qint64 bytesLoaded = 0; // body bytes written to the file
        qint64 fileSize = 0;    // size the server announced, 0 when it announced none
        QString errorText;      // why the download is not complete; empty when it is
        bool complete() const { return state == DownloadState::Complete; }
    };

    // Receives the text of a critical message box (the download's "Fehler!" box)
    // and its title (empty: the caller's own application title). Process-wide;
    // without a hook the text goes to the Qt warning log.
    using MessageHook = std::function<void(const QString& text, const QString& title)>;
    static void setMessageHook(MessageHook hook);

    // The clock the speed rule reads: milliseconds that never go back.
    // Process-wide; without one, a steady clock in real time. A program that
    // runs its own time faster in tests passes its clock here.
    using Clock = std::function<qint64()>;
    static void setClock(Clock clock);

    // A transfer at least kSlowWindowMs old that got fewer than
    // kSlowMinimumBytes in its last kSlowWindowMs (1 KiB/s) is stopped when
    // its next piece arrives, as Failed with kSlowReason, and its file is
    // removed. A transfer that gets nothing at all is the caller's to stop.
    static constexpr qint64 kSlowWindowMs = 60000;
    static constexpr qint64 kSlowMinimumBytes = 60 * 1024;
    static constexpr const char* kSlowReason = "The download was slower than 1 KiB/s for a minute";

    explicit clsDownload(QObject* parent = nullptr);
    ~clsDownload() override;

    // Starts fetching strURL ("http://" is assumed when no scheme is given;
    // "https://" is fetched over TLS) into strLocalFile, which is deleted first.
    // strProxyServer is empty (direct) or "host:port" of an HTTP proxy.
    // False when the download could not be started; the reason then went to the
    // message hook and into Outcome(), and no signal follows.
    bool DoDownload(const QString& strURL, const QString& strLocalFile, const QString& strProxyServer = {});
    // Stops the running download at once: no further signal, the partial file stays.
    void AbortDownload();

    // The most body bytes a download writes: a body that would pass it, or
    // pass the length the server announced, ends the download as Failed with
    // the reason, and nothing beyond it is written. Applies from the next
    // DoDownload on.
    static constexpr qint64 kDefaultBodyLimit = qint64(1) << 30;
    void SetBodyLimit(qint64 bytes);

    DownloadOutcome Outcome() const;

signals:
    // The request has gone out.
    void Start();
    // After each received piece of the body has been written: the body bytes in
    // the file so far and the announced size (0 when the server announced none).
    void Progress(qint64 BytesLoaded, qint64 FileSize);
    // The download has ended (see Outcome()); raised once per download.
    void Finished();

private:
    class Private;
    std::unique_ptr<Private> d;
};
