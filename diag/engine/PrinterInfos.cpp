#include "diag/engine/PrinterInfos.h"

#include "diag/engine/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include <cups/cups.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/prctl.h>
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

// The query's answer on standard output: one JSON object a line. A stage
// line as the query reaches each stage, {"stage": kLookupStage, "name": the
// print server's name} and then {"stage": kConnectionStage, "server": the
// print server as printServerName() names it}; last {"printers": [...]} or
// {"failure": "why"}. The stage lines tell Kestrim what a query it kills
// past the limit was waiting on.
const QString kStage = QStringLiteral("stage");
const QString kLookupStage = QStringLiteral("lookup");
const QString kConnectionStage = QStringLiteral("connection");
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
    // steps: the answer says when each begins, and a print server that takes
    // no connection is none.
    const QByteArray server = cupsServer();
    const int port = ippPort();
    if (!writeAnswerLine({{kStage, kLookupStage}, {kName, QString::fromUtf8(server)}})) return 1;
    http_addrlist_t* addresses =
        httpAddrGetList(server.constData(), AF_UNSPEC, QByteArray::number(port).constData());
    if (!addresses) {
        const QString reason = QStringLiteral(" (%1)").arg(QString::fromUtf8(cupsLastErrorString()));
        return writeAnswerLine({{kFailure, lookupFailure(QString::fromUtf8(server)) + reason}}) ? 0 : 1;
    }
    if (!writeAnswerLine({{kStage, kConnectionStage}, {kServer, printServerName()}})) {
        httpAddrFreeList(addresses);
        return 1;
    }
    http_t* http =
        httpConnect2(server.constData(), port, addresses, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    httpAddrFreeList(addresses);
    // Nothing takes the connection: this machine has no print server, and
    // so no printers.
    if (!http) return writeAnswerLine({{kPrinters, QJsonArray()}}) ? 0 : 1;
    const QList<Destination> list = cupsDestinations(http);
    const QString failure = list.isEmpty() ? exchangeFailure(http) : QString();
    httpClose(http);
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
