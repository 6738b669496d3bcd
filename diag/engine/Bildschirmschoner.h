#pragma once
#include <QString>

namespace kestrim::Bildschirmschoner {

// The screen saver the user chose: a known one by its name, another one's
// path in lower case with a warning, "(Kein)" when none is set.
QString GetScreenSaverName();

} // namespace kestrim::Bildschirmschoner
