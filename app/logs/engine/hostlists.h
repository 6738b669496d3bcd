#pragma once
// hosts.txt and sources.txt: the distinct hosts and sources of a syslog,
// sorted without regard to case, one per line, CR LF after each.
#include "app/logs/engine/eventtable.h"

#include <QStringList>

#include <memory>
#include <string>

namespace modLinux {

// Writes both lists of an analysed table into `folder` (hosts.txt and
// sources.txt; stale allhosts.txt / allsources.txt work files are removed).
// On failure *error names the list, the folder and the system's reason.
bool writeHostAndSourceLists(const logengine::EventTable& table, const std::string& folder,
                             std::string* error = nullptr);

// The extraction step of a fetch: deletes the old lists, and unless sFile is
// missing or empty, analyses it and writes the new ones beside it into
// `folder`. Returns the analysed table (for the passes that follow) or null.
std::unique_ptr<logengine::EventTable> ExtractSources(const std::string& sFile, const std::string& folder,
                                                      std::string* error = nullptr, int threads = 0);

// Sorts arr[low..high] (by default the whole list) in place, without regard to
// case in the user's locale; a range of fewer than two texts stays as it is.
// The hive's names for the toolbar's drop-downs are sorted with it.
void QuickSortStrings(QStringList& arr, qsizetype low = -1, qsizetype high = -1);

} // namespace modLinux
