#pragma once
// Points the program's data folder (error.txt, debug.txt, working files) at
// a folder of the test's own while it lives, and back at the one before
// however the test ends: a failed ASSERT returns from the test at once, and
// the next test must not write into a folder (or a small disk) that is gone.
// For test programs that link the program's core.
#include "app/core/globals.h"

#include <QString>

namespace zhqtest {

class DataFolder {
public:
    explicit DataFolder(const QString& folder) : m_saved(gsDataFolder()) { SetDataFolder(folder); }
    ~DataFolder() { SetDataFolder(m_saved); }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

private:
    QString m_saved;
};

} // namespace zhqtest
