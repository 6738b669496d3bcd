#pragma once
// The small HTTP reader of the online source lookup and the update check: one
// GET of an http or https address within a time limit. Only a 200 answer
// counts; every other status, a refused or broken connection, an oversized
// body and the time limit each come back as their own outcome, never as text.
//
// The call waits on the UI thread but keeps the windows painted: it runs a
// local event loop that leaves user input queued until the answer is in.

#include <QByteArray>
#include <QString>
#include <QUrl>

class QThread;

namespace inet {

struct Reply {
    enum class Outcome {
        Ok,         // status 200, body complete
        HttpStatus, // the server answered with another status (see status)
        Failed,     // no answer: refused, unresolved, broken, too large
        TimedOut,   // the time limit ran out first
        BadAddress, // not an http or https address
    };
    Outcome outcome = Outcome::Failed;
    int status = 0;  // HTTP status when the server answered
    QByteArray body; // the whole body, only with Ok
    QString error;   // what went wrong, for the error report

    bool ok() const { return outcome == Outcome::Ok; }
};

// Time limit of one read in the program clock's milliseconds (tests speed the
// clock up instead of waiting).
inline constexpr qint64 kDefaultLimitMs = 20000;
// Bodies larger than this are refused (a description or a small picture).
inline constexpr qint64 kDefaultMaxBytes = 4 * 1024 * 1024;

// Reads url. Redirects are followed, never from https down to http. The
// workstation's proxy settings apply except for loopback addresses.
Reply Get(const QUrl& url, qint64 limitMs = kDefaultLimitMs, qint64 maxBytes = kDefaultMaxBytes);

// True for an absolute http or https address with a host.
bool IsWebAddress(const QUrl& url);

// Real milliseconds SettleThread waits at most: the read it settles is over,
// and what it left the thread takes far less on any machine.
inline constexpr int kSettleLimitMs = 3000;

// Waits until the manager's thread has handled what a read left it: the end
// of an aborted read, the deletion of the read's objects there. Each round
// goes behind what was sent to the thread before it, the next one behind
// what that sent on. Without it, the manager would end that thread with the
// read's objects still queued for deletion there, never to be freed. Events
// of this thread, but for user input, are handled meanwhile. A thread that
// does not answer within limitMs real milliseconds is left to itself (false),
// so a stuck thread never holds up the caller for good. Get calls it as it
// returns.
bool SettleThread(QThread* thread, int limitMs = kSettleLimitMs);

} // namespace inet
