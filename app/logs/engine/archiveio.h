#pragma once
// Packing and unpacking saved-log archives, widget-free and safe to run on a
// worker thread (progress arrives through the callback on that thread).
//
// Opening an archive from outside happens in two steps: stageArchive unpacks
// it into a private staging folder beside the working files and checks it
// (plain entries with bare names, size caps, a six-line header.txt); only
// StagedArchive::commit, run when the user opens the log, replaces the
// working files. Until then the working files are untouched, and a staging
// folder that is dropped removes itself. The staged set is whole: a syslog
// that comes without its host and source lists gets them made there.

#include "app/logs/engine/archive.h"
#include "app/logs/engine/eventtable.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace logarchive {

// Bytes done and total; return false to cancel.
using Progress = std::function<bool(int64_t done, int64_t total)>;

struct Result {
    bool ok = false;
    QString message; // why it failed, for the user
};

// Caps for archives from outside: a log up to 4 GiB, and no entry that packs
// more than 200:1 once it is larger than 64 MiB (a real syslog packs about
// 10:1; a zip bomb about 1000:1).
struct Caps {
    int maxEntries = 16;
    int64_t maxEntrySize = int64_t(4) << 30;
    int64_t maxTotalSize = int64_t(5) << 30;
    int64_t ratioCheckFrom = int64_t(64) << 20;
    int64_t maxRatio = 200;
};

class StagedArchive {
public:
    StagedArchive() = default;
    StagedArchive(const StagedArchive&) = delete;
    StagedArchive& operator=(const StagedArchive&) = delete;
    StagedArchive(StagedArchive&& other) noexcept;
    StagedArchive& operator=(StagedArchive&& other) noexcept;
    ~StagedArchive(); // removes the staging folder

    bool isValid() const { return !m_folder.isEmpty(); }
    const Header& header() const { return m_header; }
    const QString& folder() const { return m_folder; }
    const QString& archivePath() const { return m_archive; }
    // The staged log as analysed to make its lists, when they were made
    // here; the same file once it is committed, for the passes that follow.
    const std::shared_ptr<logengine::EventTable>& table() const { return m_table; }

    // Replaces the working files in `workFolder`: the staged working files
    // (the four entries of a log archive; other entries are dropped) are
    // renamed over theirs, then each of `replaced` that the new set does
    // not have is deleted. The earlier set is kept in the staging folder
    // meanwhile: linked, or copied where the file system has no hard links
    // (exFAT, FAT), so a copy that does not fit fails before anything
    // changes. A program ended meanwhile leaves every working file in place
    // (none missing); a step that fails puts the earlier set back and says
    // which file and why. The staging folder is gone afterwards.
    Result commit(const QString& workFolder, const QStringList& replaced);

    // Drops the staged files and the table made from them; the working
    // files stay as they were.
    void discard();

private:
    void removeFolder();
    friend Result stageArchive(const QString&, const QString&, StagedArchive*, const Caps&, const Progress&);
    friend Result stageTextLog(const QString&, const QString&, StagedArchive*, const Progress&);
    QString m_folder;
    QString m_archive;
    Header m_header;
    std::shared_ptr<logengine::EventTable> m_table;
};

// Removes the staging folders in `workFolder` whose maker is provably gone
// (a killed program leaves its staging behind; platform/process/maker.h);
// those of running programs stay, also those of programs in other pid
// namespaces that share the folder.
void RemoveStagingLeftovers(const QString& workFolder);
// Removes this process's own staging folders in `workFolder`: at the end of
// the program, those of an open the user quit during. A folder is its own
// by its whole name, .staging-<maker>-XXXXXX.
void RemoveOwnStaging(const QString& workFolder);

// Unpacks `archive` into a new staging folder inside `workFolder` and reads
// its header. Refuses, with a message for the user and nothing left behind,
// archives that are damaged, hold anything but plain files with bare names,
// expand beyond `caps`, lack header.txt or a six-line header, or name the
// syslog without holding messages.txt; and fails so when the lists of a
// syslog that lacks them cannot be made beside it (a full disk).
Result stageArchive(const QString& archive, const QString& workFolder, StagedArchive* staged,
                    const Caps& caps = {}, const Progress& progress = {});

// A saved text log (".pzv"): its first six lines are the header, the lines
// after them the log itself. Stages those lines as messages.txt (the header
// taken off), so that opening it shows its own events, and a syslog's host
// and source lists beside them. A copy or a list that cannot be written
// fails with the system's reason, and nothing stays behind.
Result stageTextLog(const QString& textLog, const QString& workFolder, StagedArchive* staged,
                    const Progress& progress = {});

// Writes `header` as workFolder/header.txt and packs the four working files
// into `archive` (deflate rate 6, bare names, in the fixed order). The
// archive is written under a temporary name and renamed at the end: on any
// failure (a missing working file, an unwritable folder, a full disk, a
// cancel) the file at `archive` stays as it was and the message says why.
Result saveArchive(const QString& archive, const QString& workFolder, const Header& header,
                   const Progress& progress = {});

// The message shown when a file is not a log archive, with the reason.
QString notValidArchiveMessage(const QString& path, const QString& reason);

} // namespace logarchive
