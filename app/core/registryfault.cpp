/*
 * Builds the registry modules' fault reports. RaiseRegistryFault may show a box and then always
 * raises, while RegistryText and RegistryTagged turn values into report arguments with secrets
 * masked.
 */
#include "app/core/registryfault.h"

#include "app/core/secrets.h"
#include "app/core/uiservices.h"

void RaiseRegistryFault(int32_t number, const char* typedOperation) {
    const QString description = ErrorText(number);
    // For example, number 13 with "SetKeyValue" gives the title "Error 13" and the text
    // "<description> (SetKeyValue)"; without an operation name no box appears.
    if (typedOperation)
        MsgBox(description + QStringLiteral(" (") + QLatin1String(typedOperation) + QLatin1Char(')'), vbExclamation,
               QStringLiteral("Error ") + QString::number(number));
    Raise(number, description);
}

ErrValue RegistryText(const QString& text, const QString& valueName) {
    // By content too: a login record is stored under its server's name.
    if (valueName.compare(QLatin1String("Security"), Qt::CaseInsensitive) == 0 || Secrets::IsSealed(text) ||
        Secrets::IsMasterPasswordHash(text))
        return ErrValue::Secret();
    return text;
}

ErrValue RegistryTagged(const QVariant& value, const QString& valueName) {
    // The report shows values by type: numbers widened to long long or double, texts through
    // RegistryText.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return ErrValue::Empty();
    case QMetaType::QString:
        return RegistryText(value.toString(), valueName);
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::QByteArray:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        // The contents of byte arrays and lists are never shown, only {Array}.
        return ErrValue::Array({});
    default:
        // Any other type, such as a map, is shown as a plain placeholder.
        return ErrValue::Other();
    }
}
