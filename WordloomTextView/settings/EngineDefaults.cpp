/*
 * Answers setting lookups from one process-wide slot: while it holds a provider, that provider's
 * answer is final, even an absent one, and the desktop is not asked.
 */
#include "WordloomTextView/settings/EngineDefaults.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace wordloom {

namespace {
EngineDefaults::Provider &installedProvider()
{
    // Built on first use, so a provider can be installed during static initialisation elsewhere.
    static EngineDefaults::Provider provider;
    return provider;
}

std::optional<EngineDefaultValue> desktopValue(std::string_view key)
{
    // Style hints belong to a GUI application, so with none running the key is simply absent.
    if (key == "NSTextInsertionPointBlinkPeriodOn" && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QGuiApplication::styleHints()->cursorFlashTime() == 0)
            return EngineDefaultValue(0.0);
    }
    return std::nullopt;
}
} // namespace

std::optional<EngineDefaultValue> EngineDefaults::value(std::string_view key)
{
    if (const Provider &provider = installedProvider())
        return provider(key);
    return desktopValue(key);
}

std::optional<double> EngineDefaults::number(std::string_view key)
{
    const auto found = value(key);
    if (!found)
        return std::nullopt;
    if (const double *number = std::get_if<double>(&*found))
        return *number;
    return std::nullopt;
}

void EngineDefaults::setProvider(Provider provider)
{
    installedProvider() = std::move(provider);
}

} // namespace wordloom
