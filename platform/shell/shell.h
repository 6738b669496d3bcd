#pragma once
// The desktop shell: open a web address, a mailto: link or a file with the
// program the desktop has chosen for it. Every request goes through one
// opener; tests install a recorder so no test starts a browser or mail client.
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

namespace zhq::shell {

enum class RequestKind { Url, Mail, File, TextFile };

struct Request {
    RequestKind kind;
    QString target; // the full URL, or the local path for files
    // Where the caller gave one: called later when the desktop, having taken
    // the request, finds no program for it or the program fails.
    std::function<void()> refused = {};
};

// The opener answers whether the desktop accepted the request.
using Opener = std::function<bool(const Request&)>;

// Opens an http/https (or other desktop-known) URL in the browser, or in the
// program the desktop names for its scheme. False when the desktop refuses at
// once; with `refused`, the desktop's later answer is awaited and a refusal
// calls it on this thread.
bool openUrl(const QUrl& url, std::function<void()> refused = {});
// Opens a mailto: link in the user's mail client.
bool openMail(const QUrl& mailto);
// Opens a local file with the program registered for its type. False when
// the desktop refuses at once; where its answer comes later, a refusal calls
// `refused` (when given) on this thread.
bool openFile(const QString& path, std::function<void()> refused = {});
// Shows a text file in the desktop's text editor; refusals as for openFile.
bool showTextFile(const QString& path, std::function<void()> refused = {});

// True when the desktop names a program for mailto: links (a mail client).
bool hasMailHandler();
// True when the desktop names a program for sftp:// addresses (a file manager
// that browses servers).
bool hasSftpHandler();

// Replaces the opener (empty function: back to the desktop). Returns the old one.
Opener setOpener(Opener opener);

// Test seam: while alive, records every request instead of opening it.
class Recorder {
public:
    explicit Recorder(bool answer = true);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<Request> requests;
    // What hasMailHandler and hasSftpHandler answer while the recorder is alive.
    bool mailHandler = true;
    bool sftpHandler = true;

private:
    Opener previous_;
    std::function<bool(const QString&)> previousHandlerQuery_;
};

} // namespace zhq::shell
