/*
 * Collects each modem's "Model" value from the registry by enumerating the subkeys of the modem
 * device class.
 */
#include "diag/engine/Modem.h"

#include "diag/engine/Registry.h"

#include <QStringList>

namespace kestrim::Modem {

QString GetModemModels() {
    const QString modemClass =
        QStringLiteral("SYSTEM\\CurrentControlset\\Control\\class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\");
    Registry registry;
    QStringList models;
    // When the class key cannot be enumerated, no models are gathered and the result is "".
    if (const auto keys = registry.EnumerateRegistryKeys(modemClass, hive::HKEY_LOCAL_MACHINE))
        for (const Registry::KeyEntry& key : *keys)
            models.append(
                registry.GetRegistryValue(modemClass + key.name, QStringLiteral("Model"), hive::HKEY_LOCAL_MACHINE)
                    .toString());
    return models.join(QLatin1Char('|'));
}

} // namespace kestrim::Modem
