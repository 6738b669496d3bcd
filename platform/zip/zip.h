#pragma once

// The program's zip archives (log archives, the media archive) over libzip.
//
// Two layers:
//  - the archive calls the program makes (SetLanguage ... UnZipEx), with
//    their call-by-call state kept per thread;
//  - the building blocks under them: writeArchive (all entries at once, the
//    target replaced only when the whole archive is written) and extract
//    (refuses archives from outside that hold anything but plain files with
//    bare names, or that expand beyond the given caps).
// All functions are reentrant; the component state is thread-local.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace zhqzip {

// Result codes of the component calls and the building blocks (0 = success).
enum Code : int32_t {
    Ok = 0,
    ErrOpen = 1,        // the archive or an input file cannot be opened
    ErrDamaged = 2,     // not a zip archive, damaged, checksum wrong
    ErrWrite = 3,       // the archive or an extracted file cannot be written
    ErrUnsafeEntry = 4, // a name with a folder part, a link, a folder, a device ...
    ErrTooLarge = 5,    // beyond the caps, or suspiciously compressed
    ErrPassword = 6,    // a password is missing or wrong
    ErrNoSpace = 7,     // not enough free space in the target folder
    ErrCancelled = 8,   // the progress callback asked to stop
    ErrArgument = 9,    // an empty path, an unknown compression rate ...
};

// Caps for unpacking archives. The ratio rule catches zip bombs: an entry
// that expands beyond ratioCheckFrom bytes must not be more than maxRatio
// times its packed size (plain syslogs pack 5:1 to 30:1; zeros 1000:1).
struct ExtractLimits {
    int maxEntries = 64;
    int64_t maxEntrySize = int64_t(4) << 30;
    int64_t maxTotalSize = int64_t(8) << 30;
    int64_t ratioCheckFrom = int64_t(64) << 20;
    int64_t maxRatio = 200;
};

// Bytes done and total; return false to cancel. Called from the calling thread.
using Progress = std::function<bool(int64_t done, int64_t total)>;

struct Outcome {
    int32_t code = Ok;
    QString message;     // empty when code is Ok
    QStringList entries; // the names written (extract) or stored (writeArchive)
    bool ok() const { return code == Ok; }
};

// One file to pack and the name it is stored under.
struct Entry {
    QString sourcePath;
    QString name;
};

// Writes `archive` with the entries in order, deflated at `rate` (0-9),
// AES-256 encrypted when `password` is not empty. The archive is written to a
// temporary file in the same folder and renamed over `archive` at the end:
// on any failure the previous file (if any) stays as it was and no partial
// file is left.
Outcome writeArchive(const QString& archive, const QList<Entry>& entries, int rate,
                     const QString& password = {}, const Progress& progress = {});

// Unpacks the entries whose names match `mask` ("*.*" or "*" = all) into
// `targetFolder`, which must exist. The whole archive is checked before
// anything is written: names must be bare file names, entries plain files,
// sizes within `limits`; on any refusal or failure nothing of this call stays
// in the folder. Existing files of the same names are replaced. A refusal
// for want of free space, and a file that cannot be made there (no inode
// left), name `spaceFolder` (default: `targetFolder`): a caller that unpacks
// into a short-lived folder names one the user knows.
Outcome extract(const QString& archive, const QString& targetFolder, const QString& mask,
                const QString& password, const ExtractLimits& limits = {}, const Progress& progress = {},
                const QString& spaceFolder = {});

// The names of the archive's entries in order, or an empty list with `error`.
QStringList entryNames(const QString& archive, QString* error = nullptr);

// True when libzip on this system can write AES-encrypted entries.
bool canEncrypt();

// ----- The component calls -----------------------------------------------
// Language of the messages (0 = English, the only one); kept for the callers.
void SetLanguage(int32_t language);
// Compression rate (0-9) of the following writes; 6 by default.
void SetCompressionRate(int32_t rate);
// Base folder of what is added next: an entry is stored under its path
// relative to this folder (a file directly in it: its bare name); a file
// outside it is stored under its bare name.
void SaveFolderLocation(const QString& folder);
// Creates (or replaces) `archive` with `file` as its only entry.
int32_t ZipFile(const QString& archive, const QString& file, const QString& comment, int32_t option1,
                int32_t option2);
// Adds `file` to `archive` (an entry of the same name is replaced).
int32_t ZipAddFile(const QString& archive, const QString& file, int32_t option1, int32_t option2);
// Unpacks every entry matching `mask` into `targetFolder` (created when
// missing) under the default caps; see extract().
int32_t UnZipEx(const QString& archive, const QString& targetFolder, const QString& mask, int32_t option1,
                const QString& password, int32_t option2, int32_t option3);
// The message of the last failed component call of this thread.
QString LastErrorText();

} // namespace zhqzip
