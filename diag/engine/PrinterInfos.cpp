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

QList<Destination> cupsDestinations() {
    QList<Destination> list;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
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

// The query's answer: a JSON array of {"name", "default", "options"}.
QByteArray encode(const QList<Destination>& list) {
    QJsonArray array;
    for (const Destination& d : list) {
        QJsonObject options;
        for (auto o = d.options.cbegin(); o != d.options.cend(); ++o)
            options.insert(o.key(), o.value());
        array.append(QJsonObject{{QStringLiteral("name"), d.name},
                                 {QStringLiteral("default"), d.isDefault},
                                 {QStringLiteral("options"), options}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The destinations of an answer; none where it is no such array.
std::optional<QList<Destination>> decode(const QByteArray& answer) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<Destination> list;
    for (const QJsonValue& value : document.array()) {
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

// The print server CUPS asks: a socket's path, or host and port.
QString printServerName() {
    const QString server = QString::fromUtf8(cupsServer());
    if (server.startsWith(QLatin1Char('/'))) return server;
    const QString host =
        server.contains(QLatin1Char(':')) ? QLatin1Char('[') + server + QLatin1Char(']') : server;
    return host + QLatin1Char(':') + QString::number(ippPort());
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
        return {{},
                QStringLiteral("the print server %1 did not answer within %2 seconds")
                    .arg(printServerName())
                    .arg(kQueryAnswerMs / 1000)};
    }
    if (query.error() == QProcess::FailedToStart)
        return {{}, QStringLiteral("the printer query could not be started (%1)").arg(query.errorString())};
    const std::optional<QList<Destination>> list =
        query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
            ? decode(query.readAllStandardOutput())
            : std::nullopt;
    if (!list) return {{}, QStringLiteral("the printer query ended without an answer")};
    return {*list, QString()};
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
    const QByteArray answer = encode(cupsDestinations());
    const bool written =
        std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout) == size_t(answer.size());
    return std::fflush(stdout) == 0 && written ? 0 : 1;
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
