#pragma once
// What a test program makes outside the folders of a single test (its
// sandbox below the temporary folder, the sshd fixture's session roots below
// /run, network namespaces) carries the maker's tag in its name:
// <prefix><pid>-<start>.<pidns>-..., the process id, its start time and the
// pid namespace the id counts in. Destructors remove these as a test ends. A
// test program that ends otherwise (Ctrl-C, CTest's time limit, a crash, a
// kill) leaves them to a watcher process it starts first, which removes them
// once the program is gone; each test program also removes, as it starts,
// those whose maker is gone (a watcher killed with its run). Other runs share
// /tmp and /run, also runs in other pid namespaces (a container's): only what
// is provably left by a process that is gone is removed. That is an entry of
// this pid namespace whose maker no longer runs here; an entry of another
// namespace, or one that names none, stays (its id may name another process
// here, or none, while its maker runs).

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace zhqtest {

// "<pid>-<start>.<pidns>" of a running process (this one by default), its id
// as this process sees it and this process's pid namespace; empty when no
// such process runs (a zombie included).
QString processTag(pid_t pid = 0);

// Removes the entries of `folder` named <prefix><tag>-... (or ending with the
// tag) whose maker is provably gone; mounts on or below an entry are detached
// first. Entries of other names, of running makers and of other pid
// namespaces stay. The paths removed are returned.
QStringList removeLeftovers(const QString& folder, const QString& prefix);

// The places the suite names its leftovers in: the sandboxes below
// `tempFolder`, the session roots below /run, the namespaces in /run/netns.
void removeAllLeftovers(const QString& tempFolder);

// Starts the watcher: a process of its own that waits until this one is gone,
// however it ends, then removes what it left below `tempFolder` and the other
// places.
void removeLeftoversWhenGone(const QString& tempFolder);

} // namespace zhqtest
