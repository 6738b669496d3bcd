#pragma once
// Makers of files in shared folders. What a program leaves in a folder that
// other programs share (a password file in its runtime folder, a media
// folder, a staging folder beside the working files) carries its maker's tag
// in its name, <prefix><tag>-..., so that a later run removes it only once
// its maker is provably gone.
//
// A process id alone names no process outside the pid namespace it counts
// in: a program in a container that shares /tmp or the data folder sees no
// process of that id, or another one, while the maker runs outside. So the
// tag is "<pid>-<start>.<place>": the process id, its start time (field 22
// of /proc/<pid>/stat, which tells the maker from a later process that got
// its id) and the place both count in, 16 hex digits of a digest of the
// boot id (/proc/sys/kernel/random/boot_id), the pid namespace and the time
// namespace (the inodes of /proc/self/ns/pid and /proc/self/ns/time; a
// shifted boot time reads start times otherwise). Only a maker of this
// place whose id names no process of its start time here is gone, and only
// where /proc lists the processes of this program's own pid namespace (a
// run that sees an enclosing namespace's /proc reads ids there that name
// other processes here). A name whose tag is of another place, or that
// carries none, names a maker that may still run.

#include <QString>

#include <sys/types.h>

namespace platform::process {

// Where a process runs: what makes its id and start time name it alone.
struct Place {
    QString bootId;        // this boot of the machine
    QString pidNamespace;  // the inode of the pid namespace its ids count in
    QString timeNamespace; // the inode of the time namespace its clock reads in ("-" without them)
};

// This process's place.
Place ThisPlace();

// The place's part of a tag: 16 hex digits of a digest of its parts; empty
// when one of them is unknown.
QString PlaceTag(const Place& place);

// "<pid>-<start>.<place>" of a running process (this one by default), its id
// and start time as this process sees them, with this process's place; empty
// when no such process runs (a zombie included) or /proc cannot tell.
QString ProcessTag(pid_t pid = 0);

// What this process names what it leaves by: its tag, or its process id
// alone where /proc cannot tell the tag (a name no other run removes).
QString OwnMaker();

// True when /proc lists the processes of this process's own pid namespace:
// only then does an id read there name the process that kill() reaches by it.
bool ProcListsThisNamespace();

// The maker's tag of `name` when it is <prefix><tag> or <prefix><tag>-...;
// empty for any other name (one without a tag, or of another prefix).
QString MakerTagIn(const QString& name, const QString& prefix);

// True only when the maker of `tag` is provably gone: it ran in this place
// and its id names no process of its start time here. False for a tag of
// another place, a malformed one, and wherever /proc does not list this
// pid namespace.
bool MakerIsGone(const QString& tag);

} // namespace platform::process
