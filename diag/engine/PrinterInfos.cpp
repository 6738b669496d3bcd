#include "diag/engine/PrinterInfos.h"

#include "diag/engine/Clock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include <cups/cups.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrim::PrinterInfos {
namespace {

constexpr int kTableSize = 21;
// The time the print server has to answer, as a display has: on the
// diagnostic's clock.
constexpr qint64 kQueryAnswerMs = 5000;
DestinationSource g_source;
QString g_queryProgram;

// The destinations CUPS lists from the print server on http.
QList<Destination> cupsDestinations(http_t* http) {
    QList<Destination> list;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    for (int i = 0; i < count; ++i) {
        Destination d;
        d.name = QString::fromUtf8(dests[i].name);
        if (dests[i].instance) d.name += QLatin1Char('/') + QString::fromUtf8(dests[i].instance);
        d.isDefault = dests[i].is_default != 0;
        for (int o = 0; o < dests[i].num_options; ++o)
            d.options.insert(QString::fromUtf8(dests[i].options[o].name), QString::fromUtf8(dests[i].options[o].value));
        list.append(d);
    }
    cupsFreeDests(count, dests);
    return list;
}

// The destinations as a JSON array of {"name", "default", "options"}.
QJsonArray encode(const QList<Destination>& list) {
    QJsonArray array;
    for (const Destination& d : list) {
        QJsonObject options;
        for (auto o = d.options.cbegin(); o != d.options.cend(); ++o)
            options.insert(o.key(), o.value());
        array.append(QJsonObject{{QStringLiteral("name"), d.name},
                                 {QStringLiteral("default"), d.isDefault},
                                 {QStringLiteral("options"), options}});
    }
    return array;
}

// The destinations of an answer's list; none where it is no such list.
std::optional<QList<Destination>> decode(const QJsonValue& answer) {
    if (!answer.isArray()) return std::nullopt;
    QList<Destination> list;
    for (const QJsonValue& value : answer.toArray()) {
        const QJsonObject o = value.toObject();
        if (!o.value(QStringLiteral("name")).isString()) return std::nullopt;
        Destination d;
        d.name = o.value(QStringLiteral("name")).toString();
        d.isDefault = o.value(QStringLiteral("default")).toBool();
        const QJsonObject options = o.value(QStringLiteral("options")).toObject();
        for (auto option = options.constBegin(); option != options.constEnd(); ++option)
            d.options.insert(option.key(), option.value().toString());
        list.append(d);
    }
    return list;
}

// The print server CUPS asks: a socket's path, or host and port. CUPS gives
// an IPv6 address in brackets already ("[::1]" of "[::1]:631").
QString printServerName() {
    const QString server = QString::fromUtf8(cupsServer());
    if (server.startsWith(QLatin1Char('/'))) return server;
    const QString host = server.contains(QLatin1Char(':')) && !server.startsWith(QLatin1Char('['))
                             ? QLatin1Char('[') + server + QLatin1Char(']')
                             : server;
    return host + QLatin1Char(':') + QString::number(ippPort());
}

// True where the configuration names the print server CUPS asks: a
// CUPS_SERVER that is not empty, or a ServerName in a client configuration
// CUPS reads (client.conf in $CUPS_SERVERROOT, /etc/cups without it, and
// .cups/client.conf in $HOME, the account's home without it). Where nothing
// names one, CUPS asks this machine's own print server: its local socket, or
// localhost.
bool printServerNamed() {
    if (!qEnvironmentVariableIsEmpty("CUPS_SERVER")) return true;
    QString home = qEnvironmentVariable("HOME");
    if (!qEnvironmentVariableIsSet("HOME")) {
        const passwd* account = ::getpwuid(::getuid());
        if (account && account->pw_dir) home = QFile::decodeName(account->pw_dir);
    }
    const QString root = qEnvironmentVariableIsSet("CUPS_SERVERROOT")
                             ? qEnvironmentVariable("CUPS_SERVERROOT")
                             : QStringLiteral("/etc/cups");
    for (const QString& path :
         {root + QStringLiteral("/client.conf"), home + QStringLiteral("/.cups/client.conf")}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        while (!file.atEnd()) {
            QByteArray line = file.readLine(64 * 1024);
            const qsizetype comment = line.indexOf('#');
            if (comment >= 0) line.truncate(comment);
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() >= 2 && words[0].compare("ServerName", Qt::CaseInsensitive) == 0) return true;
        }
    }
    return false;
}

// Connects to the print server's addresses as CUPS does, to all at once,
// within CUPS's 30 seconds, and closes the connection one of them takes at
// once: "" where one takes it, otherwise why none does (each reason once).
// CUPS itself gives the same reason, "Host is down", for a socket that is
// not there, a host that refuses, an address without a route and a
// neighbour that never answers.
QString connectionFailure(http_addrlist_t* addresses) {
    std::vector<pollfd> pending;
    QStringList reasons;
    const auto failed = [&reasons](int error) {
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        if (!reasons.contains(reason)) reasons.append(reason);
    };
    const auto closeAll = [&pending] {
        for (const pollfd& p : pending)
            ::close(p.fd);
        pending.clear();
    };
    for (http_addrlist_t* a = addresses; a; a = a->next) {
        const int fd = ::socket(httpAddrFamily(&a->addr), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            failed(errno);
            continue;
        }
        // A local socket whose queue is full (EAGAIN) takes connections: CUPS
        // waits there.
        if (::connect(fd, &a->addr.addr, socklen_t(httpAddrLength(&a->addr))) == 0 || errno == EAGAIN) {
            ::close(fd);
            closeAll();
            return QString();
        }
        if (errno == EINPROGRESS) {
            pending.push_back({fd, POLLOUT, 0});
        } else {
            failed(errno);
            ::close(fd);
        }
    }
    const QDeadlineTimer deadline(30000);
    while (!pending.empty()) {
        if (deadline.hasExpired()) {
            failed(ETIMEDOUT);
            break;
        }
        if (::poll(pending.data(), pending.size(), int(deadline.remainingTime())) < 0 && errno != EINTR) {
            failed(errno);
            break;
        }
        for (std::size_t i = 0; i < pending.size();) {
            if (!pending[i].revents) {
                ++i;
                continue;
            }
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
            if (error == 0) {
                closeAll();
                return QString();
            }
            failed(error);
            ::close(pending[i].fd);
            pending.erase(pending.begin() + qsizetype(i));
        }
    }
    closeAll();
    return reasons.join(QStringLiteral("; "));
}

// Puts the query between CUPS and the print server: the connection CUPS
// made becomes one end of a socket pair in CUPS's hands, and two threads
// pass the bytes on between the pair's other end and the server, unchanged.
// The one that passes the answers on calls answering, once, when the first
// bytes of an answer wait and before it passes any on: a query killed past
// the limit after that was reading an answer (of many thousand printers),
// not waiting on a server that never answered. A connection CUPS makes anew
// (after the server closed one) goes straight to the server.
class AnswerRelay {
public:
    AnswerRelay(http_t* http, std::function<void()> answering) {
        const int fd = httpGetFd(http);
        int pair[2];
        if (fd < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        m_server = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        const int flags = m_server >= 0 ? ::fcntl(m_server, F_GETFL) : -1;
        if (flags < 0 || ::fcntl(pair[0], F_SETFL, flags & O_NONBLOCK) != 0 ||
            ::dup3(pair[0], fd, O_CLOEXEC) < 0 || ::fcntl(m_server, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            // Without the pair: CUPS keeps its connection as it made it.
            if (m_server >= 0) ::close(m_server);
            m_server = -1;
            ::close(pair[0]);
            ::close(pair[1]);
            return;
        }
        ::close(pair[0]);
        m_pair = pair[1];
        m_requests = std::thread([this] { pass(m_pair, m_server, nullptr); });
        m_answers =
            std::thread([this, answering = std::move(answering)] { pass(m_server, m_pair, answering); });
    }
    ~AnswerRelay() { stop(); }
    AnswerRelay(const AnswerRelay&) = delete;
    AnswerRelay& operator=(const AnswerRelay&) = delete;

    // Ends both threads: once CUPS is done with the connection.
    void stop() {
        for (const int fd : {m_server, m_pair})
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        for (std::thread* t : {&m_requests, &m_answers})
            if (t->joinable()) t->join();
        for (int* fd : {&m_server, &m_pair}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

private:
    // Passes what comes from `from` on to `to` until from ends, then ends
    // what goes to `to`; calls answering first where it is given. What `to`
    // no longer takes is read and dropped: the other side sees the end
    // where it reads.
    static void pass(int from, int to, const std::function<void()>& answering) {
        char buffer[64 * 1024];
        bool passing = true;
        if (answering) {
            if (::recv(from, buffer, 1, MSG_PEEK) <= 0) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            answering();
        }
        for (;;) {
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            for (ssize_t sent = 0; passing && sent < n;) {
                const ssize_t s = ::send(to, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
                if (s <= 0)
                    passing = false;
                else
                    sent += s;
            }
        }
        ::shutdown(to, SHUT_WR);
    }

    int m_server = -1; // the connection to the print server
    int m_pair = -1;   // the pair's end out of CUPS's hands
    std::thread m_requests, m_answers;
};

// The query's answer on standard output: one JSON object a line. A stage
// line as the query reaches each stage, {"stage": kLookupStage, "name": the
// print server's name}, {"stage": kConnectionStage, "server": the print
// server as printServerName() names it} and, once the server's answer
// begins, {"stage": kAnswerStage, "server": the same}; last {"printers":
// [...]} or {"failure": "why"}. The stage lines tell Kestrim what a query it
// kills past the limit was waiting on.
const QString kStage = QStringLiteral("stage");
const QString kLookupStage = QStringLiteral("lookup");
const QString kConnectionStage = QStringLiteral("connection");
const QString kAnswerStage = QStringLiteral("answer");
const QString kName = QStringLiteral("name");
const QString kServer = QStringLiteral("server");
const QString kPrinters = QStringLiteral("printers");
const QString kFailure = QStringLiteral("failure");

// The last stage line of an answer, and its last line.
struct Answer {
    QJsonObject stage;
    QJsonObject last;
};
Answer readAnswer(const QByteArray& output) {
    Answer answer;
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty()) continue;
        answer.last = QJsonDocument::fromJson(line).object();
        if (answer.last.value(kStage).isString()) answer.stage = answer.last;
    }
    return answer;
}

// The query's reason where the print server's name finds no address.
QString lookupFailure(const QString& name) {
    return QStringLiteral("the name of the print server %1 could not be looked up").arg(name);
}

// Why a query killed past the limit has no answer, as far as it got.
QString unansweredReason(const QJsonObject& stage) {
    const QString limit = QStringLiteral(" within %1 seconds").arg(kQueryAnswerMs / 1000);
    const QString reached = stage.value(kStage).toString();
    if (reached == kAnswerStage)
        return QStringLiteral("the print server %1 answered, but its answer could not be read")
                   .arg(stage.value(kServer).toString()) +
               limit;
    if (reached == kConnectionStage)
        return QStringLiteral("the print server %1 did not answer").arg(stage.value(kServer).toString()) +
               limit;
    if (reached == kLookupStage) return lookupFailure(stage.value(kName).toString()) + limit;
    return QStringLiteral("the printer query gave no answer") + limit;
}

// The query in a process of its own (Kestrim with kQueryArgument), given
// the diagnostic's five seconds to answer. Past them it is killed and
// reaped: the connection it holds to a print server that never answers
// ends with it. It also ends should Kestrim end before it.
DestinationQuery queryInOwnProcess() {
    if (g_queryProgram.isEmpty()) return {{}, QStringLiteral("no program to run the printer query in")};
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.setStandardErrorFile(QProcess::nullDevice());
    const pid_t kestrim = ::getpid();
    query.setChildProcessModifier([kestrim] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != kestrim) ::_exit(127); // Kestrim ended before the signal was asked for
    });
    const qint64 start = Clock::TickMs();
    query.start(g_queryProgram, {QLatin1String(kQueryArgument)});
    while (query.state() != QProcess::NotRunning && Clock::TickMs() - start < kQueryAnswerMs)
        query.waitForFinished(10);
    if (query.state() != QProcess::NotRunning) {
        query.kill();
        query.waitForFinished(-1);
        return {{}, unansweredReason(readAnswer(query.readAllStandardOutput()).stage)};
    }
    if (query.error() == QProcess::FailedToStart)
        return {{}, QStringLiteral("the printer query could not be started (%1)").arg(query.errorString())};
    const QString noAnswer = QStringLiteral("the printer query ended without an answer");
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {{}, noAnswer};
    const QJsonObject last = readAnswer(query.readAllStandardOutput()).last;
    if (last.value(kFailure).isString()) return {{}, last.value(kFailure).toString()};
    const std::optional<QList<Destination>> list = decode(last.value(kPrinters));
    if (!list) return {{}, noAnswer};
    return {*list, QString()};
}

// Writes a line of the query's answer at once: Kestrim has it even where
// it kills the query after it.
bool writeAnswerLine(const QJsonObject& line) {
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    const bool written = std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size());
    return std::fflush(stdout) == 0 && written;
}

// A print server that asks for a password gets none: the query asks no one.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

// Why the print server's answer on http to the destinations query is none,
// "" where it is one. CUPS lists no destinations both for a server without
// printers and for an exchange that failed; what the server sent tells them
// apart. A server without printers answers over HTTP (200) with success or
// with "not found" ("No destinations added."). Anything else is no list:
// no HTTP answer at all (the connection closed at once, or bytes that are
// no HTTP), or an error, whether of HTTP ("Not Found" of a web server that
// is no print server) or of the print server ("Forbidden").
QString exchangeFailure(http_t* http) {
    const ipp_status_t status = cupsLastError();
    const http_status_t httpStatus = httpGetStatus(http);
    if (httpStatus == HTTP_STATUS_OK &&
        (status <= IPP_STATUS_OK_EVENTS_COMPLETE || status == IPP_STATUS_ERROR_NOT_FOUND))
        return QString();
    if (httpStatus == HTTP_STATUS_ERROR)
        return QStringLiteral("the print server %1 gave no usable answer").arg(printServerName());
    return QStringLiteral("the print server %1 answered with an error (%2)")
        .arg(printServerName(), QString::fromUtf8(cupsLastErrorString()));
}

bool isRemote(const Destination& d) {
    return d.options.value(QStringLiteral("printer-type")).toUInt() & CUPS_PRINTER_REMOTE;
}

} // namespace

QList<PrinterRecord>& PrinterTable() {
    static QList<PrinterRecord> table(kTableSize);
    return table;
}

QString KindText(const Destination& d) {
    QString kind;
    if (d.isDefault) kind += QStringLiteral("Standard-Drucker");
    if (isRemote(d)) {
        kind += QStringLiteral("Netzwerkdrucker");
    } else {
        kind += QStringLiteral("Lokaler Drucker");
        if (d.options.value(QStringLiteral("printer-is-shared")) == QLatin1String("true"))
            kind += QStringLiteral(" mit Freigabe");
    }
    return kind;
}

DestinationQuery QueryDestinations() {
    return g_source ? DestinationQuery{g_source(), QString()} : queryInOwnProcess();
}

QList<Destination> Destinations() {
    return QueryDestinations().destinations;
}

QString setQueryProgram(QString program) {
    std::swap(program, g_queryProgram);
    return program;
}

int RunQuery() {
    cupsSetPasswordCB2(noPassword, nullptr);
    // The connection CUPS would make to its print server, made here in
    // steps: the answer says when each begins, and why a print server
    // takes no connection.
    const QByteArray server = cupsServer();
    const int port = ippPort();
    const QString name = printServerName();
    if (!writeAnswerLine({{kStage, kLookupStage}, {kName, QString::fromUtf8(server)}})) return 1;
    http_addrlist_t* addresses =
        httpAddrGetList(server.constData(), AF_UNSPEC, QByteArray::number(port).constData());
    if (!addresses) {
        const QString reason = QStringLiteral(" (%1)").arg(QString::fromUtf8(cupsLastErrorString()));
        return writeAnswerLine({{kFailure, lookupFailure(QString::fromUtf8(server)) + reason}}) ? 0 : 1;
    }
    if (!writeAnswerLine({{kStage, kConnectionStage}, {kServer, name}})) {
        httpAddrFreeList(addresses);
        return 1;
    }
    QString unreachable = connectionFailure(addresses);
    http_t* http = unreachable.isEmpty() ? httpConnect2(server.constData(), port, addresses, AF_UNSPEC,
                                                        cupsEncryption(), 1, 30000, nullptr)
                                         : nullptr;
    httpAddrFreeList(addresses);
    if (!http) {
        // A print server the configuration names that takes no connection
        // cannot be read, and why is said. This machine's own print server,
        // asked where nothing names one, that takes none is not running: the
        // machine has no printers.
        if (!printServerNamed()) return writeAnswerLine({{kPrinters, QJsonArray()}}) ? 0 : 1;
        if (unreachable.isEmpty()) unreachable = QString::fromUtf8(cupsLastErrorString());
        return writeAnswerLine(
                   {{kFailure,
                     QStringLiteral("the print server %1 could not be reached (%2)").arg(name, unreachable)}})
                   ? 0
                   : 1;
    }
    AnswerRelay relay(http, [name] { writeAnswerLine({{kStage, kAnswerStage}, {kServer, name}}); });
    const QList<Destination> list = cupsDestinations(http);
    const QString failure = list.isEmpty() ? exchangeFailure(http) : QString();
    httpClose(http);
    relay.stop();
    return writeAnswerLine(failure.isEmpty() ? QJsonObject{{kPrinters, encode(list)}}
                                             : QJsonObject{{kFailure, failure}})
               ? 0
               : 1;
}

DestinationSource setDestinationSource(DestinationSource source) {
    std::swap(source, g_source);
    return source;
}

long EnumLocalPrinters() {
    QList<PrinterRecord>& table = PrinterTable();
    table = QList<PrinterRecord>(kTableSize);
    long count = 0;
    for (const Destination& d : Destinations()) {
        if (count == kTableSize) break;
        const QString server = isRemote(d) ? QUrl(d.options.value(QStringLiteral("printer-uri-supported"))).host()
                                           : QString();
        table[count++] = {d.name, server, KindText(d)};
    }
    return count;
}

QString CopyAnsiString(const char* address) {
    return address ? QString::fromLocal8Bit(address) : QString();
}

} // namespace kestrim::PrinterInfos
