#pragma once
// Error capture. Every procedure ends a failure the same way: its handler
// passes its identity text ("Module.Proc(arg1,arg2)") and its argument values to
// ErrorIn, which builds a report in SavedError. An inner procedure then hands
// the failure on to its caller (ErrorIn throws again); an event handler ends it
// and calls HandleTopLevelError (modHandleErr.h).
//
// In C++ a failure is an exception. Code raises one with Raise(); any other
// exception reaching an ErrorIn is turned into an error number and text:
//
//     void Foo(const QString& sFile) {
//         try { ... } catch (...) { modHuntERR31::ErrorIn("modX.Foo(sFile)", sFile); }
//     }
//
// Arguments that carry secrets are passed as ErrValue::Secret() and show as
// "{secret}"; arguments whose name holds "password" show so as well.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

class QObject;

// The current error: the failure being handled.
struct ErrInfo {
    int32_t Number = 0;
    QString Source;
    QString Description;
    QString HelpFile;
    int32_t HelpContext = 0;
    int32_t Line = 0;         // 0 = not known
    int32_t LastDllError = 0; // system error code (errno) recorded with the failure
    void Clear() { *this = ErrInfo{}; }
};

// The exception that carries an error through the procedures.
class RuntimeError : public std::exception {
public:
    explicit RuntimeError(ErrInfo info);
    const ErrInfo& info() const { return m_info; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    ErrInfo m_info;
    std::string m_what;
};

// Error numbers the program raises (the classic run-time numbers).
enum ErrNumber : int32_t {
    errInvalidCall = 5,       // "Invalid procedure call or argument"
    errOverflow = 6,          // "Overflow"
    errOutOfMemory = 7,       // "Out of memory"
    errSubscript = 9,         // "Subscript out of range"
    errDivisionByZero = 11,   // "Division by zero"
    errTypeMismatch = 13,     // "Type mismatch"
    errInternal = 51,         // "Internal error"
    errBadFileName = 52,      // "Bad file name or number"
    errFileNotFound = 53,     // "File not found"
    errDeviceIO = 57,         // "Device I/O error"
    errFileExists = 58,       // "File already exists"
    errDiskFull = 61,         // "Disk full"
    errPermissionDenied = 70, // "Permission denied"
    errPathFileAccess = 75,   // "Path/File access error"
    errPathNotFound = 76,     // "Path not found"
};

// The standard text of an error number ("Overflow" for 6...), or
// "Application-defined or object-defined error".
QString ErrorText(int32_t number);

// The current error (set when a failure is caught, cleared by handlers).
ErrInfo& Err();

// Raises an error. An empty description takes the number's standard text; an
// empty source the program's name.
[[noreturn]] void Raise(int32_t number, const QString& description = QString(),
                        const QString& source = QString(), int32_t lastDllError = 0);
// Raises the error that fits a failed system call (errno), e.g. 53 for ENOENT,
// with the system error code recorded.
[[noreturn]] void RaiseErrno(int errnoValue, const QString& what = QString());

// One argument value as the report shows it.
class ErrValue {
public:
    enum class Kind { Absent, Empty, Null, Integer, Real, Boolean, Date, Text, Array, Object, Secret, Other };

    ErrValue() = default; // absent: the empty text; a procedure without arguments
    ErrValue(int v) : m_kind(Kind::Integer), m_int(v) {}
    ErrValue(long v) : m_kind(Kind::Integer), m_int(v) {}
    ErrValue(long long v) : m_kind(Kind::Integer), m_int(v) {}
    ErrValue(unsigned v) : m_kind(Kind::Integer), m_int(v) {}
    ErrValue(unsigned long v) : m_kind(Kind::Integer), m_int(qint64(v)) {}
    ErrValue(unsigned long long v) : m_kind(Kind::Integer), m_int(qint64(v)) {}
    ErrValue(double v) : m_kind(Kind::Real), m_real(v) {}
    ErrValue(bool v) : m_kind(Kind::Boolean), m_int(v) {}
    ErrValue(const QString& v) : m_kind(Kind::Text), m_text(v) {}
    ErrValue(const char* v) : m_kind(Kind::Text), m_text(QString::fromUtf8(v)) {}
    ErrValue(const QByteArray& v); // bytes as Windows-1252 text
    ErrValue(const QDateTime& v) : m_kind(Kind::Date), m_date(v) {}
    ErrValue(const QDate& v) : m_kind(Kind::Date), m_date(v.startOfDay()) {}
    ErrValue(const QObject* object);
    // Several values: the arguments of a procedure with several parameters.
    ErrValue(std::initializer_list<ErrValue> items) : m_kind(Kind::Array), m_items(items) {}
    static ErrValue Array(std::vector<ErrValue> items);

    static ErrValue Empty() { return ErrValue(Kind::Empty); }
    static ErrValue Null() { return ErrValue(Kind::Null); }
    static ErrValue Secret() { return ErrValue(Kind::Secret); }
    static ErrValue Object(const QString& className);
    static ErrValue Other() { return ErrValue(Kind::Other); }

    Kind kind() const { return m_kind; }
    const std::vector<ErrValue>& items() const { return m_items; }
    // The value's text in the report: 'text', 12, True, {Array}, {Empty}, ...
    QString toText() const;

private:
    explicit ErrValue(Kind k) : m_kind(k) {}
    Kind m_kind = Kind::Absent;
    qint64 m_int = 0;
    double m_real = 0;
    QString m_text;
    QDateTime m_date;
    std::vector<ErrValue> m_items;
};

namespace modHuntERR31 {

// Option sets of ErrorIn: bit 1 raises the error again into the caller, bit 2
// builds the report. kInner for procedures called by others, kTopLevel for
// event handlers (which then call HandleTopLevelError).
constexpr int kRaiseAgain = 1;
constexpr int kBuildReport = 2;
constexpr int kInner = 0x23;
constexpr int kTopLevel = 0x2A;

constexpr int32_t ERR_GENERAL = int32_t(0x8004144E);
constexpr int32_t kPassThroughFirst = int32_t(0x80041065);
constexpr int32_t kPassThroughLast = int32_t(0x8004144D);
inline const QString kErrorInSource = QStringLiteral("HuntERR.ErrorIn");

// The program-wide record of the failure being reported.
struct SavedErrorRecord {
    int32_t Number = 0;
    QString Source;
    QString Description;
    int32_t Line = 0;
    QString HelpFile;
    QString HelpContext;
    QString ReportText;
    int32_t LastDllError = 0;
    bool Preserved = false;
};
const SavedErrorRecord& SavedError();

// Builds the report for the failure being handled (the exception in flight,
// else the current error) and, with kRaiseAgain, throws it on to the caller.
// Call it from a catch block. The result is the report with kBuildReport.
QString ErrorIn(const QString& identity, const ErrValue& values = ErrValue(), int options = kInner,
                const QString& localNames = QString(), const ErrValue& localValues = ErrValue());

void ErrPreserve();
void ErrRestore();
bool bRetryInStepMode();
bool bErrorRaisedByErrorIn();
QString fnErrorReportText();
QString fnLastErrorSource();
// Appends the report and three empty lines to fileName (a bare name lies in
// the data folder). True when the record was written, or there was none;
// false when it could not be (a full disk: the log keeps its old bytes) or
// the file stayed locked for one to two seconds.
bool WriteErrorLog(const QString& fileName);

// Turns the exception in flight (if any) into the current error. Handlers that
// do not call ErrorIn use it to read what failed.
void CaptureCurrentException();

// Pieces of the report, exposed for tests.
QString ReportTime(const QDateTime& when);
QString ValueList(const QString& names, const ErrValue& values, QString& longValues);

// Resets all module state (tests).
void ResetForTest();

} // namespace modHuntERR31
