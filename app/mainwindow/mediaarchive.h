#pragma once
// The media archive ZHQ.dat beside the program (credits texts, the exit
// soundtrack) is unpacked at start into a private folder of this process
// (mode 0700, in the user's runtime folder) and removed again at the end.
// Its password is a setting; the build packs it with the same value.

#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

// The folder the media archive was unpacked into (empty before the start
// unpacks it). The credits and exit windows read their files from it; only
// ExtractResources writes it.
extern QString gsMediaFolder;

namespace mediaarchive {

// The archive's entries the program reads.
inline constexpr const char* kSoundtrack = "345skcp.tmp";
inline constexpr const char* kIconsLicence = "781ftec.tmp";
inline constexpr const char* kGridLicence = "122bs2a.tmp";
inline constexpr const char* kPuttyLicence = "967zfwu.tmp";
inline constexpr const char* kLibrariesLicence = "5rq0xlv.tmp";

// Makes a new private folder, sets gsMediaFolder to it and unpacks
// `archive` into it with `password`. Folders that earlier runs of this user
// left behind (their maker provably gone, platform/process/maker.h) are
// removed first. When the archive
// is missing or cannot be unpacked the folder is removed again and the
// start goes on; the result is false then, with `error` set. The folder is
// removed when the application quits.
bool ExtractResources(const QString& archive, const QString& password, QString* error = nullptr);

// Removes gsMediaFolder with its content (idempotent). With `forget` the
// variable is cleared too; without it, readers keep a path that is gone.
void RemoveMediaFolder(bool forget = true);

// Deletes one path (text) or several (a string list) with everything below
// them; a trailing "/" is ignored. bAllowUndo moves them to the desktop's
// trash instead; bConfirmation asks first (owner: `owner`). Symbolic links
// are removed, never followed. True when everything named is gone (or in the
// trash); bAbortFiles tells whether the user declined.
bool SHDelete(const QVariant& vFiles, QWidget* owner, bool bConfirmation, bool bShowProgress, bool bShowNames,
              bool bAllowUndo, bool bShowErrors, bool* bAbortFiles = nullptr);

} // namespace mediaarchive
