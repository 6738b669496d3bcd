#pragma once
#include <QString>

namespace kestrim::Modem {

// The "Model" of every modem under the modem device class, joined by "|".
QString GetModemModels();

} // namespace kestrim::Modem
