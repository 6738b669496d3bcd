#pragma once
// What a test program makes outside the folders of a single test (its
// sandbox below the temporary folder, its socket folders below /tmp, the
// sshd fixture's session roots below /run, network namespaces in /run/netns)
// carries the maker's tag in its name:
// <prefix><pid>-<start>.<place>-..., the process id, its start time and the
// place both count in. Destructors remove these as a test ends. A test
// program that ends otherwise (Ctrl-C, CTest's time limit, a crash, a kill)
// leaves them to a watcher process it starts first, which ends the programs
// the test left running and then removes them; each test program also
// removes, as it starts, those whose maker is gone (a watcher killed with its
// run).
//
// Other runs share /tmp and /run: runs in other pid namespaces (a
// container's), in time namespaces whose boot time is shifted (there a
// process's start time reads otherwise), and on other machines sharing the
// folder (whose first pid namespace has the same inode as this one's). So
// the place is a digest of the boot id (/proc/sys/kernel/random/boot_id), the
// pid namespace and the time namespace (the inodes of /proc/self/ns/pid and
// /proc/self/ns/time), 16 hex digits. Only what is provably left by a
// process that is gone is removed: an entry of this place whose maker has
// ended, once no process of the maker's run remains (one that carries the
// maker's sandbox in its environment: a PuTTY tool that outlives its test
// writes its random seed there as it ends). An entry of another place, or of a tag that
// names none (<pid>-<start>, or <pid>-<start>.<pid namespace>), stays: there
// its id and start time may name another process, or none, while its maker
// runs.
//
// Ids are read in /proc, and processes looked up and signalled by them,
// only where /proc lists the processes of this program's own pid namespace.
// A run in a pid namespace of its own that sees an enclosing namespace's
// /proc (unshare --pid without --mount-proc) would read there ids that name
// other processes here, or none: it starts no watcher, says so as it starts,
// and sweeps nothing. So does a run whose place cannot be read (a /proc
// mounted subset=pid hides the boot id): it has no tag to mark its programs
// by, and what it makes carries none, so no sweep removes it.
//
// A socket's path holds 107 bytes (and its NUL). Below the sandbox it would
// grow with TMPDIR, so the sockets of a test go in a folder of their own
// below /tmp, /tmp/zhq-sock-<tag>-XXXXXX: at most 66 bytes with a 7-digit
// pid and a 20-digit start time, which leaves 40 for a socket's name.
//
// Several sweepers remove the same leftovers at once (each test program's
// watcher, when a whole run is interrupted): a file or folder another one
// removed first (ENOENT) counts as removed, and the folder above it still
// goes.

#include "platform/process/maker.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace zhqtest {

// The makers' tags and the rule that tells a maker gone are the program's
// own (platform/process/maker.h): the suite names its leftovers as the
// program names its password files, media and staging folders.
using Place = platform::process::Place;

// This process's place.
inline Place thisPlace() {
    return platform::process::ThisPlace();
}

// The place's part of a tag: 16 hex digits of a digest of its parts; empty
// when one of them is unknown.
inline QString placeTag(const Place& place) {
    return platform::process::PlaceTag(place);
}

// "<pid>-<start>.<place>" of a running process (this one by default), its id
// and start time as this process sees them, with this process's place; empty
// when no such process runs (a zombie included).
inline QString processTag(pid_t pid = 0) {
    return platform::process::ProcessTag(pid);
}

// Empty where this run's place can be read; else why not: "this run's place
// (its boot id and namespaces) cannot be read in /proc" (a /proc mounted
// subset=pid hides the boot id). There no process has a tag and no watcher
// runs, so the tests of what carries a maker's tag skip with this reason.
QString placeUnreadable();

// The tag of a process of this place that has ended (a child that ran
// only to be named, then ended and was collected): what a killed run's
// leftovers carry. Empty when none could be started.
QString endedProcessTag();

// The processes, this one excepted, that carry `mark` in their environment
// (every program a process starts inherits it); a process that ended (a
// zombie) carries none. None where /proc lists the processes of another pid
// namespace: its ids name other processes here.
QList<pid_t> processesCarrying(const QByteArray& mark);

// Kills `pid` (SIGKILL) if it still carries `mark`, through a pid file
// descriptor: a process that ended meanwhile takes no signal, nor does
// whoever has its id next. Nothing is signalled without pid file descriptors
// (a kernel older than 5.3, a program under valgrind).
void killCarrying(pid_t pid, const QByteArray& mark);

// Removes the entries of `folder` named <prefix><tag>-... (or ending with the
// tag) whose maker is provably gone and whose run left no process; mounts on
// or below an entry are detached first. Entries of other names, of running
// makers and of other places stay. The paths removed are returned.
QStringList removeLeftovers(const QString& folder, const QString& prefix);

// The template (for QTemporaryDir, which makes it 0700) of a folder for a
// test's sockets, named by `tag` (this process's by default):
// /tmp/zhq-sock-<tag>-XXXXXX, whatever TMPDIR is.
QString socketFolderTemplate(const QString& tag = processTag());

// The places the suite names its leftovers in: the sandboxes below
// `tempFolder`, the socket folders below /tmp, the session roots below /run,
// the namespaces in /run/netns.
void removeAllLeftovers(const QString& tempFolder);

// Starts the watcher: a process of its own that waits until this one is gone,
// however it ends, and until the programs it started end (killed after a few
// seconds), then removes what it left below `tempFolder`, /tmp and /run.
// Empty when it runs, else why none does.
//
// The watcher ends programs through pid file descriptors, which a program
// under valgrind cannot open (valgrind knows no such calls): there the
// watcher runs the test program anew, which valgrind leaves to run natively,
// and that program's main() hands over to it through watchWhenAsked.
QString removeLeftoversWhenGone(const QString& tempFolder);

// Called first in a test program's main(): where the arguments are a
// watcher's (above), runs as that watcher and never returns.
void watchWhenAsked(int argc, char** argv);

} // namespace zhqtest
