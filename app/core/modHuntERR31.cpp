/*
 * Turns exceptions into numbered error records and builds the text reports written to error.txt.
 * Raise and RaiseErrno throw a RuntimeError carrying an ErrInfo. ErrorIn captures the exception in
 * flight into the per-thread Err(), copies it into the one program-wide saved record, and can
 * build a report from a template, a system-error line and a call-stack line. It then restores
 * Err() and can throw again, so each enclosing procedure adds its own call-stack line.
 * fnErrorReportText and WriteErrorLog read the saved report afterwards. The saved record is shared
 * by all threads and guarded by a recursive mutex.
 */
#include "app/core/modHuntERR31.h"

#include "app/core/ansi.h"
#include "app/core/clock.h"
#include "app/core/globals.h"
#include "platform/io/savefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QSysInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

#ifndef ZHQ_VERSION
// Used only when the application object has no version of its own.
#define ZHQ_VERSION "0.0.0"
#endif

// ---- errors -----------------------------------------------------------------

RuntimeError::RuntimeError(ErrInfo info) : m_info(std::move(info)) {
    m_what = m_info.Description.toStdString();
}

// Maps an error number to its fixed text; any number not listed, including 0 and negatives, gets
// the generic application-defined text.
QString ErrorText(int32_t number) {
    switch (number) {
    case 3:
        return QStringLiteral("Return without GoSub");
    case 5:
        return QStringLiteral("Invalid procedure call or argument");
    case 6:
        return QStringLiteral("Overflow");
    case 7:
        return QStringLiteral("Out of memory");
    case 9:
        return QStringLiteral("Subscript out of range");
    case 11:
        return QStringLiteral("Division by zero");
    case 13:
        return QStringLiteral("Type mismatch");
    case 51:
        return QStringLiteral("Internal error");
    case 52:
        return QStringLiteral("Bad file name or number");
    case 53:
        return QStringLiteral("File not found");
    case 54:
        return QStringLiteral("Bad file mode");
    case 55:
        return QStringLiteral("File already open");
    case 57:
        return QStringLiteral("Device I/O error");
    case 58:
        return QStringLiteral("File already exists");
    case 61:
        return QStringLiteral("Disk full");
    case 62:
        return QStringLiteral("Input past end of file");
    case 67:
        return QStringLiteral("Too many files");
    case 68:
        return QStringLiteral("Device unavailable");
    case 70:
        return QStringLiteral("Permission denied");
    case 71:
        return QStringLiteral("Disk not ready");
    case 75:
        return QStringLiteral("Path/File access error");
    case 76:
        return QStringLiteral("Path not found");
    case 91:
        return QStringLiteral("Object variable or With block variable not set");
    case 401:
        return QStringLiteral("Can't show non-modal form when modal form is displayed");
    default:
        return QStringLiteral("Application-defined or object-defined error");
    }
}

namespace {

// The Source given to every error that names none.
QString programSource() {
    return QStringLiteral("ZHQ");
}

// Maps errno values to error numbers; an errno not listed falls back to errDeviceIO. For example,
// ENOENT gives errFileNotFound.
int32_t numberForErrno(int e) {
    switch (e) {
    case ENOENT:
        return errFileNotFound;
    case ENOTDIR:
        return errPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return errPermissionDenied;
    case EEXIST:
        return errFileExists;
    case ENOSPC:
    case EDQUOT:
        return errDiskFull;
    case EMFILE:
    case ENFILE:
        // 67 is the number ErrorText words as "Too many files".
        return 67;
    case EBUSY:
    case ETXTBSY:
        return errPathFileAccess;
    case ENOMEM:
        return errOutOfMemory;
    case EINVAL:
        return errInvalidCall;
    case ENAMETOOLONG:
        return errBadFileName;
    default:
        return errDeviceIO;
    }
}

} // namespace

ErrInfo& Err() {
    // Each thread has its own current error, as each has its own failures.
    thread_local ErrInfo current;
    return current;
}

// Always throws. An empty description takes ErrorText of the number, and an empty source takes the
// program source.
void Raise(int32_t number, const QString& description, const QString& source, int32_t lastDllError) {
    ErrInfo info;
    info.Number = number;
    info.Description = description.isEmpty() ? ErrorText(number) : description;
    info.Source = source.isEmpty() ? programSource() : source;
    info.LastDllError = lastDllError;
    throw RuntimeError(std::move(info));
}

// For example, an errno mapped to errFileNotFound with what "a.txt" gets that number's text
// followed by ": a.txt". The errno itself is kept as LastDllError, so the report's API Error line
// can print its strerror text.
void RaiseErrno(int errnoValue, const QString& what) {
    QString text = ErrorText(numberForErrno(errnoValue));
    if (!what.isEmpty()) text += QStringLiteral(": ") + what;
    Raise(numberForErrno(errnoValue), text, QString(), errnoValue);
}

// ---- values -----------------------------------------------------------------

ErrValue::ErrValue(const QByteArray& v) : m_kind(Kind::Text), m_text(Ansi::ToText(v)) {}

// A null object is recorded as Empty and prints as {Empty}. A real one records its class name from
// the meta-object and prints as {ClassName}.
ErrValue::ErrValue(const QObject* object) {
    if (!object) {
        m_kind = Kind::Empty; // an unset object variable
        return;
    }
    m_kind = Kind::Object;
    m_text = QString::fromLatin1(object->metaObject()->className());
}

ErrValue ErrValue::Array(std::vector<ErrValue> items) {
    ErrValue v(Kind::Array);
    v.m_items = std::move(items);
    return v;
}

ErrValue ErrValue::Object(const QString& className) {
    ErrValue v(Kind::Object);
    v.m_text = className;
    return v;
}

// The locale omits group separators, so reals print without thousands separators, with up to 15
// significant digits. Text and dates are wrapped in single quotes, Absent prints as nothing, and
// any kind not handled prints {?}.
QString ErrValue::toText() const {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    switch (m_kind) {
    case Kind::Absent:
        return QString();
    case Kind::Empty:
        return QStringLiteral("{Empty}");
    case Kind::Null:
        return QStringLiteral("{Null}");
    case Kind::Integer:
        return QString::number(m_int);
    case Kind::Real:
        return locale.toString(m_real, 'g', 15);
    case Kind::Boolean:
        return m_int ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Date:
        return QLatin1Char('\'') + locale.toString(m_date, QLocale::ShortFormat) + QLatin1Char('\'');
    case Kind::Text:
        return QLatin1Char('\'') + m_text + QLatin1Char('\'');
    case Kind::Array:
        return QStringLiteral("{Array}");
    case Kind::Object:
        return QLatin1Char('{') + m_text + QLatin1Char('}');
    case Kind::Secret:
        return QStringLiteral("{secret}");
    case Kind::Other:
        break;
    }
    return QStringLiteral("{?}");
}

// ---- the capture ------------------------------------------------------------

namespace modHuntERR31 {
namespace {

// Placeholder delimiter used inside fillTemplate in place of '%'.
const QChar kMark(8);
const QString kCrLf = QStringLiteral("\r\n");

// The saved error record, plus a scratch buffer that collects argument values too long for the
// call-stack line.
struct ModuleState {
    SavedErrorRecord saved;
    QString longValues;
};

ModuleState& module() {
    static ModuleState s;
    return s;
}

// SavedError is one record for the program; a worker thread that reports
// through ErrorIn waits for the UI thread's report to be built.
std::recursive_mutex& moduleMutex() {
    static std::recursive_mutex m;
    return m;
}

// Both ends of the range count as pass-through.
bool inPassThrough(int32_t n) {
    return n >= kPassThroughFirst && n <= kPassThroughLast;
}

// For example, 5 gives "+ 5" and -3 gives "- 3".
QString signedOffset(qint64 offset) {
    return offset >= 0 ? QStringLiteral("+ ") + QString::number(offset)
                       : QStringLiteral("- ") + QString::number(-offset);
}

// Arguments whose name says they hold a password never show their value.
bool secretName(const QString& name) {
    const QString lower = name.toLower();
    return lower.contains(QLatin1String("password")) || lower.contains(QLatin1String("passwort")) ||
           lower.contains(QLatin1String("passwd")) || lower.contains(QLatin1String("secret"));
}

// Reports for pass-through numbers get nothing appended; every line that is kept ends in CR LF.
void append(QString& report, const QString& text) {
    if (inPassThrough(module().saved.Number)) return;
    report += text + kCrLf;
}

QString computerName() {
    return QSysInfo::machineHostName();
}

QString programName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString programVersion() {
    QString v = QCoreApplication::applicationVersion();
    if (v.isEmpty()) v = QStringLiteral(ZHQ_VERSION);
    // major.minor.revision, plain numbers
    QStringList parts = v.split(QLatin1Char('.'));
    while (parts.size() < 3)
        parts << QStringLiteral("0");
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

// The data-access component of this program is SQLite (the settings hive).
QString dataAccessVersion() {
    // A null version pointer is shown as "?".
    const char* v = sqlite3_libversion();
    return v ? QString::fromLatin1(v) : QStringLiteral("?");
}

QString fillTemplate(const QString& methodName) {
    const SavedErrorRecord& s = module().saved;
    QString t = QStringLiteral(
        "%Descr% %nl%  Time='%Time%' App='%App%:%Ver%' ADO-version='%ADOVersion%' Computer='%Comp%' %nl%"
        "  Method: %MethodName% %nl%  Number: %ErrNum% = &H%ErrHex% = vbObjectError %ErrNumRel1% = "
        "ERRMAP_APP_FIRST %ErrNumRel2% %ErrStd%%nl%  Source: %Source% %nl%  Description: %Descr%%nl%");
    // Every '%' becomes the mark before values go in. A substituted value that itself contains
    // "%Descr%" then stays literal, because the later put calls only match mark-delimited names.
    // The mark turns back into '%' at the end.
    t.replace(QLatin1Char('%'), kMark);
    auto put = [&t](const char* name, const QString& value) {
        t.replace(kMark + QLatin1String(name) + kMark, value);
    };
    // The offsets are computed in 64 bits, so that every number gets its true
    // offsets (32-bit arithmetic overflows for numbers above 262143).
    put("nl", kCrLf);
    put("MethodName", methodName);
    put("Comp", computerName());
    put("Time", ReportTime(QDateTime::currentDateTime()));
    put("App", programName());
    put("Ver", programVersion());
    put("ADOVersion", dataAccessVersion());
    put("ErrNum", QString::number(s.Number));
    // The unsigned cast prints a negative number as its 32-bit two's-complement form, so -1 shows
    // as FFFFFFFF.
    put("ErrHex", QString::number(quint32(s.Number), 16).toUpper());
    put("ErrNumRel1", signedOffset(qint64(s.Number) - qint64(-2147221504)));
    put("ErrNumRel2", signedOffset(qint64(s.Number) - qint64(ERR_GENERAL)));
    // The suffix appears only when the number is exactly ERR_GENERAL; otherwise the placeholder
    // becomes empty.
    put("ErrStd", s.Number == ERR_GENERAL ? QStringLiteral("= ERR_GENERAL") : QString());
    put("Source", s.Source);
    put("Descr", s.Description);
    t.replace(kMark, QLatin1Char('%'));
    return t;
}

void appendSystemErrorLine(QString& report) {
    const int32_t code = module().saved.LastDllError;
    // Code 0 gives no line, and so does 203.
    if (code == 0 || code == 203) return;
    QString message = QString::fromLocal8Bit(std::strerror(code));
    // CR LF pairs and NUL characters are removed, so the message stays on a single report line.
    message.remove(kCrLf);
    message.remove(QChar(0));
    append(report, QStringLiteral("  API Error: (") + QString::number(code) + QStringLiteral(") ") + message);
}

void appendCallStackLine(QString& report, const QString& method, const QString& argNames,
                         const ErrValue& values, const QString& localNames, const ErrValue& localValues) {
    ModuleState& m = module();
    // The buffer is cleared before the argument values and again after each use. This keeps
    // argument values from showing up under the Env line.
    m.longValues.clear();
    QString line = QStringLiteral("  Call Stack: ") + method + QLatin1Char('(') +
                   ValueList(argNames, values, m.longValues) + QLatin1Char(')');
    if (m.saved.Line != 0) line += QStringLiteral("  at Line ") + QString::number(m.saved.Line);
    line += QLatin1Char(' ');
    // Short lines are padded with dashes to 100 characters; for example, a 30-character line gets
    // 70 dashes. Longer lines are left as they are.
    if (line.size() < 100) line = line.leftJustified(100, QLatin1Char('-'));
    append(report, line);
    if (!m.longValues.isEmpty()) {
        append(report, m.longValues);
        m.longValues.clear();
    }
    if (!localNames.isEmpty()) {
        append(report, QStringLiteral("    Env: ") + ValueList(localNames, localValues, m.longValues));
        if (!m.longValues.isEmpty()) {
            append(report, m.longValues);
            m.longValues.clear();
        }
    }
}

// An exception with an empty what() text gets the number's standard text instead.
ErrInfo fromStdException(int32_t number, const std::exception& e) {
    ErrInfo info;
    info.Number = number;
    const QString what = QString::fromUtf8(e.what());
    info.Description = what.isEmpty() ? ErrorText(number) : what;
    info.Source = programSource();
    return info;
}

} // namespace

const SavedErrorRecord& SavedError() {
    return module().saved;
}

// The standard exception types are caught before std::exception, which would otherwise take them
// all. The mapping is: bad_alloc to out of memory, out_of_range to subscript, overflow_error to
// overflow, invalid_argument to invalid call, and anything else to internal error.
void CaptureCurrentException() {
    std::exception_ptr in_flight = std::current_exception();
    // Called with no exception in flight, it leaves Err() untouched.
    if (!in_flight) return;
    try {
        std::rethrow_exception(in_flight);
    } catch (const RuntimeError& e) {
        Err() = e.info();
    } catch (const std::bad_alloc&) {
        Err() = ErrInfo{errOutOfMemory, programSource(), ErrorText(errOutOfMemory), {}, 0, 0, 0};
    } catch (const std::out_of_range& e) {
        Err() = fromStdException(errSubscript, e);
    } catch (const std::overflow_error& e) {
        Err() = fromStdException(errOverflow, e);
    } catch (const std::system_error& e) {
        // The system_error code value is treated as an errno, for both the number and the API
        // Error line.
        ErrInfo info = fromStdException(numberForErrno(e.code().value()), e);
        info.LastDllError = e.code().value();
        Err() = info;
    } catch (const std::invalid_argument& e) {
        Err() = fromStdException(errInvalidCall, e);
    } catch (const std::exception& e) {
        Err() = fromStdException(errInternal, e);
    } catch (...) {
        Err() = ErrInfo{errInternal, programSource(), ErrorText(errInternal), {}, 0, 0, 0};
    }
}

void ErrPreserve() {
    std::lock_guard lock(moduleMutex());
    SavedErrorRecord& s = module().saved;
    const ErrInfo& e = Err();
    // Does nothing while Err() holds no error or a record is already preserved. The first error's
    // details therefore survive until ErrorIn clears Preserved.
    if (e.Number == 0 || s.Preserved) return;
    s.Number = e.Number;
    s.Description = e.Description;
    s.Source = e.Source;
    s.HelpFile = e.HelpFile;
    // HelpContext is kept as text and turned back into a number by ErrRestore only when it is not
    // empty.
    s.HelpContext = QString::number(e.HelpContext);
    s.Line = e.Line;
    s.LastDllError = e.LastDllError;
    s.Preserved = true;
}

void ErrRestore() {
    std::lock_guard lock(moduleMutex());
    const SavedErrorRecord& s = module().saved;
    // Without a preserved record Err() is left untouched.
    if (!s.Preserved) return;
    ErrInfo& e = Err();
    // Err() is cleared first, then number, source, description and help are copied back; Line and
    // LastDllError are not copied.
    e.Clear();
    e.Number = s.Number;
    e.Source = s.Source;
    e.Description = s.Description;
    if (!s.HelpContext.isEmpty()) e.HelpContext = s.HelpContext.toInt();
    e.HelpFile = s.HelpFile;
}

bool bRetryInStepMode() {
    // Preserves the current error and always answers false.
    ErrPreserve();
    return false;
}

bool bErrorRaisedByErrorIn() {
    // Step 5 of ErrorIn sets this Source once a report is built, so an enclosing ErrorIn reuses
    // that report instead of filling a new template.
    return module().saved.Source == kErrorInSource;
}

QString fnErrorReportText() {
    std::lock_guard lock(moduleMutex());
    const SavedErrorRecord& s = module().saved;
    // A built report wins; otherwise the description of an error raised by ErrorIn; otherwise
    // empty text.
    if (!s.ReportText.isEmpty()) return s.ReportText;
    if (bErrorRaisedByErrorIn()) return Err().Description;
    return QString();
}

QString fnLastErrorSource() {
    return module().saved.Source;
}

QString ReportTime(const QDateTime& when) {
    // "dd/mm/yyyy hh:nn:ss" with the locale's date and time separators.
    const QLocale locale;
    // Takes the first character of the locale's short format that is not a letter, a space or a
    // quote. For example, "dd.MM.yy" gives '.'. The fallback applies when no such character
    // exists.
    auto separator = [](const QString& format, QChar fallback) {
        for (QChar c : format)
            if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\'')) return c;
        return fallback;
    };
    const QChar dateSep = separator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
    const QChar timeSep = separator(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    const QDate d = when.date();
    const QTime t = when.time();
    // Day, month and time parts are zero-padded to two digits, so 5 becomes "05"; the year is
    // padded to four digits.
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(d.day()) + dateSep + two(d.month()) + dateSep +
           QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + QLatin1Char(' ') + two(t.hour()) +
           timeSep + two(t.minute()) + timeSep + two(t.second());
}

QString ValueList(const QString& names, const ErrValue& values, QString& longValues) {
    std::vector<ErrValue> items;
    // A value that is not an Array is treated as a one-item list.
    if (values.kind() == ErrValue::Kind::Array)
        items = values.items();
    else
        items.push_back(values);
    const QStringList nameList = names.split(QLatin1Char(','));
    QStringList out;
    for (size_t i = 0; i < items.size(); ++i) {
        // Items beyond the names get no name and print bare; names beyond the items are ignored.
        // For example, names "a,b" with an Array of 1 and 'x' give "a=1, b='x'".
        const QString name = i < size_t(nameList.size()) ? nameList[qsizetype(i)] : QString();
        // A secret-named argument shows {secret} unless it was Absent.
        QString text = secretName(name) && items[i].kind() != ErrValue::Kind::Absent
                           ? QStringLiteral("{secret}")
                           : items[i].toText();
        // A value with CR LF or more than 40 characters is shown as {Text}. Its full text moves
        // into longValues under "Value Of name:", indented six spaces on every line.
        if (text.contains(kCrLf) || text.size() > 40) {
            if (!longValues.isEmpty()) longValues += kCrLf;
            QString indented = text;
            indented.replace(kCrLf, kCrLf + QStringLiteral("      "));
            longValues += QStringLiteral("    Value Of ") + name + QStringLiteral(":") + kCrLf +
                          QStringLiteral("      ") + indented;
            text = QStringLiteral("{Text}");
        }
        out << (name.isEmpty() ? text : name + QLatin1Char('=') + text);
    }
    return out.join(QStringLiteral(", "));
}

QString ErrorIn(const QString& identity, const ErrValue& values, int options, const QString& localNames,
                const ErrValue& localValues) {
    // The lock is held for the whole report build and released before any throw.
    std::unique_lock lock(moduleMutex());
    ModuleState& m = module();
    CaptureCurrentException();
    // 1. An error whose information was lost.
    if (Err().Number == 0 && !m.saved.Preserved) {
        Err().Number = ERR_GENERAL;
        Err().Description =
            QStringLiteral("ErrorIn: Error information was lost. ") +
            QStringLiteral("To fix: call ErrPreserve before doing anything in error handler.");
        if (Err().Source.isEmpty()) Err().Source = programSource();
    }
    // 2.
    ErrPreserve();
    QString result;
    // 3. Errors of the pass-through range go on unchanged.
    if (inPassThrough(m.saved.Number)) {
        m.saved.ReportText.clear();
    } else if (options & kBuildReport) {
        // 4.
        const qsizetype paren = identity.indexOf(QLatin1Char('('));
        const QString method = paren < 0 ? identity : identity.left(paren);
        const QString argNames = paren < 0 ? QString() : identity.mid(paren + 1).chopped(1);
        // A report built by an inner ErrorIn is reused, so each enclosing procedure adds only its
        // own call-stack line.
        if (bErrorRaisedByErrorIn()) {
            m.saved.ReportText = m.saved.Description;
        } else {
            m.saved.ReportText = fillTemplate(method);
            appendSystemErrorLine(m.saved.ReportText);
        }
        appendCallStackLine(m.saved.ReportText, method, argNames, values, localNames, localValues);
        // 5.
        m.saved.Source = kErrorInSource;
        m.saved.Description = m.saved.ReportText;
        result = m.saved.ReportText;
    }
    // 6.
    ErrRestore();
    m.saved.Preserved = false;
    // 7.
    if (options & kRaiseAgain) {
        ErrInfo raised = Err();
        // Line is zeroed, so the enclosing procedure's call-stack line shows no "at Line" from
        // this frame.
        raised.Line = 0;
        lock.unlock();
        throw RuntimeError(raised);
    }
    return result;
}

bool WriteErrorLog(const QString& fileName) {
    try {
        const QString report = fnErrorReportText();
        // An empty report writes nothing and still counts as success.
        if (report.isEmpty()) return true;
        // A name without '/' is placed in the data folder.
        const QString path =
            fileName.contains(QLatin1Char('/')) ? fileName : gsDataFolder() + QLatin1Char('/') + fileName;
        QFile file(path);
        bool made = false;
        // Retry while the log is held elsewhere, for one to two seconds.
        const qint64 firstAttemptSecond = Clock::TickMs() / 1000;
        while (!platform::io::openToAppend(file, &made, QIODevice::Unbuffered)) {
            // Whole seconds are compared. The give-up comes two second-boundaries after the first
            // try, so the wait is one to two seconds, with 200 ms between tries.
            if (Clock::TickMs() / 1000 - firstAttemptSecond > 1) return false;
            Clock::SleepMs(200);
        }
        // A record that does not reach the disk whole (a full disk) is taken
        // back out, so the log never ends in half a record, and the caller is
        // told; a log that this record's open made is removed, so no empty
        // log is left behind.
        const qint64 before = file.size();
        // Each record is followed by three CR LF pairs, which separate it from the next.
        const QByteArray record = (report + kCrLf + kCrLf + kCrLf).toUtf8();
        const bool written = file.write(record) == record.size();
        if (!written) platform::io::takeBackAppend(file, before, made);
        file.close();
        return written;
    } catch (...) {
        return false;
    }
}

void ResetForTest() {
    // Replaces the saved record and the long-value buffer with fresh ones and clears this thread's
    // current error.
    module() = ModuleState{};
    Err().Clear();
}

} // namespace modHuntERR31
