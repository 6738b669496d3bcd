/*
 * Reads the current user's screen saver path from the registry (Control Panel\Desktop, value
 * SCRNSAVE.EXE) and turns it into a name to show. The path is lowered before it is compared with a
 * fixed table of known paths, so letter case in the registry does not matter. A match returns the
 * table's name. A path not in the table comes back as it stands, with a warning added unless it
 * already ends in ")".
 */
#include "diag/engine/Bildschirmschoner.h"

#include "diag/engine/RegistryRoutines.h"

#include <utility>

namespace kestrim::Bildschirmschoner {

QString GetScreenSaverName() {
    // Each key is lower case so that it can match the lowered registry value; the names keep their
    // mixed case for display.
    static const std::pair<const char*, const char*> known[] = {
        {"c:\\winnt\\system32\\ssflwbox.scr", "3D-FlowerBox 'OpenGL' (C:\\WINNT\\System32\\ssflwbox.scr)"},
        {"c:\\winnt\\system32\\ssmaze.scr", "3D-Labyrinth 'OpenGL' (C:\\WINNT\\System32\\ssmaze.scr)"},
        {"c:\\winnt\\system32\\ss3dfo.scr", "3D-Objekte 'OpenGL' (C:\\WINNT\\System32\\ss3dfo.scr)"},
        {"c:\\winnt\\system32\\sspipes.scr", "3D-Rohre 'OpenGL' (C:\\WINNT\\System32\\sspipes.scr)"},
        {"c:\\winnt\\system32\\sstext3d.scr", "3D-Text 'OpenGL' (C:\\WINNT\\System32\\sstext3d.scr)"},
        {"c:\\winnt\\system32\\logon.scr", "Anmelde-Bildschirmschoner (C:\\WINNT\\System32\\logon.scr)"},
        {"c:\\winnt\\system32\\ssbezier.scr", "Bezier (C:\\WINNT\\System32\\ssbezier.scr)"},
        {"c:\\winnt\\system32\\channe~1.scr", "Channel-Bildschirmschoner (C:\\WINNT\\System32\\CHANNE~1.SCR)"},
        {"c:\\winnt\\system32\\ssmarque.scr", "Marquee\\Laufzeile (C:\\WINNT\\System32\\ssmarque.scr)"},
        {"c:\\winnt\\system32\\ssmyst.scr", "Mystify (C:\\WINNT\\System32\\ssmyst.scr)"},
        {"c:\\winnt\\system32\\scrnsave.scr", "Standard-Bildschirmschoner (C:\\WINNT\\System32\\scrnsave.scr)"},
        {"c:\\winnt\\system32\\ssstars.scr", "Starfield-Simulation (C:\\WINNT\\System32\\ssstars.scr)"},
    };
    RegistryRoutines registry;
    registry.hkey = hive::HKEY_CURRENT_USER;
    registry.KeyRoot = QStringLiteral("Control Panel");
    registry.Subkey = QStringLiteral("Desktop");
    const QString path = registry.GetRegistryValue(QStringLiteral("SCRNSAVE.EXE")).toString().toLower();
    // An empty value means no screen saver is set.
    if (path.isEmpty()) return QStringLiteral("(Kein)");
    for (const auto& [stored, name] : known)
        if (path == QLatin1String(stored)) return QString::fromLatin1(name);
    if (path.endsWith(QLatin1Char(')'))) return path;
    // For example, "c:\temp\foo.scr" comes back as that path with the warning after it.
    return path + QStringLiteral(" (NICHT AUTHENTISIERTER BILDSCHIRMSCHONER!!!)");
}

} // namespace kestrim::Bildschirmschoner
