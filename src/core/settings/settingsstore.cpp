/*
 * Moves the user's settings between the per-user QSettings store, the dialog's SettingsValues and
 * a run's RunSettings. loadSettings reads the store only when its file exists and holds keys, then
 * fills empty fields with defaults. storeSettings fills defaults before writing, so group,
 * currency and unit are never stored empty. applySettingsValues copies into RunSettings with its
 * own trimmed fallbacks and the setting-text replacements.
 */
#include "settings/settingsstore.h"

#include "text/cleaning.h"
#include "text/texthelpers.h"

#include <QFileInfo>

namespace dn {

QString ownerText()
{
    return QStringLiteral("Datanorm-Konverter %1.%2").arg(DN_VERSION_MAJOR).arg(DN_VERSION_MINOR);
}

std::unique_ptr<QSettings> openSettingsStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KLT"),
                                       QStringLiteral("Datanorm"));
}

SettingsValues loadSettings(const QSettings &store)
{
    SettingsValues values;
    values.infoText1 = QStringLiteral("Datanorm-Konverter 1.0");
    // "Open without creating": the store exists when its file holds values.
    const bool exists = QFileInfo::exists(store.fileName()) && !store.allKeys().isEmpty();
    if (exists) {
        auto text = [&](const char *name) { return store.value(QString::fromLatin1(name)).toString(); };
        // The owner text always comes from ownerText, so a value stored under Info1 is never read
        // back.
        values.infoText1 = ownerText();
        values.infoText2 = text("Info2");
        values.infoText3 = text("Info3");
        values.hauptwarengruppe = text("HWG");
        values.waehrung = text("EUR");
        // A missing key reads as empty text, so AutoSave is on unless the store holds exactly "0".
        values.autoSave = text("AutoSave") != QLatin1String("0");
        values.defaultEinheit = text("ME");
        // Unknown or missing text gives Dos. Case and blanks are ignored, so " CP850 " gives
        // Cp850.
        values.codePage = parseCodePage(text("CodePage")).value_or(CodePage::Dos);
    }
    fillDefaults(values);
    return values;
}

void fillDefaults(SettingsValues &values)
{
    if (trimmed(values.hauptwarengruppe).isEmpty())
        values.hauptwarengruppe = QStringLiteral("KLT");
    if (trimmed(values.waehrung).isEmpty())
        values.waehrung = QStringLiteral("EUR");
    if (trimmed(values.defaultEinheit).isEmpty())
        values.defaultEinheit = QStringLiteral("STCK");
}

void storeSettings(SettingsValues &values, QSettings &store)
{
    // The defaults also land in the caller's values, since they are taken by reference: a blank
    // currency " " becomes "EUR" in the store and in the fields.
    fillDefaults(values);
    store.setValue(QStringLiteral("Info1"), ownerText());
    store.setValue(QStringLiteral("Info2"), values.infoText2);
    store.setValue(QStringLiteral("Info3"), values.infoText3);
    store.setValue(QStringLiteral("HWG"), values.hauptwarengruppe);
    store.setValue(QStringLiteral("EUR"), values.waehrung);
    store.setValue(QStringLiteral("ME"), values.defaultEinheit);
    store.setValue(QStringLiteral("AutoSave"), values.autoSave ? QStringLiteral("1") : QStringLiteral("0"));
    store.setValue(QStringLiteral("CodePage"), codePageName(values.codePage));
    store.sync();
}

void applySettingsValues(const SettingsValues &values, RunSettings &run)
{
    auto orDefault = [](const QString &text, const char *fallback) {
        const QString t = trimmed(text);
        // The fallback is sanitized as well. For example, " A;B " gives "A,B", and "  " for the
        // currency gives "EUR".
        return sanitizeSettingText(t.isEmpty() ? QString::fromLatin1(fallback) : t);
    };
    run.info1 = sanitizeSettingText(values.infoText1);
    run.info2 = sanitizeSettingText(values.infoText2);
    run.info3 = sanitizeSettingText(values.infoText3);
    run.hauptwarengruppe = orDefault(values.hauptwarengruppe, "KLT");
    run.waehrung = orDefault(values.waehrung, "EUR");
    run.mengeneinheit = orDefault(values.defaultEinheit, "STK");
    run.codePage = values.codePage;
}

} // namespace dn
