// The user's settings (info texts, main product group, currency, default
// unit, automatic saving), their per-user store and their transfer into a
// run. The store is QSettings with organisation "KLT" and application
// "Datanorm"; all values are strings under the names Info1, Info2, Info3,
// HWG, EUR, ME, AutoSave and CodePage ("850" for strict code page 850,
// anything else or nothing for the default DOS table; see text/codepage.h).
#pragma once

#include "settings/runsettings.h"

#include <QSettings>
#include <QString>
#include <memory>

namespace dn {

// The contents of the settings dialog's fields: the live source of a run's
// settings.
struct SettingsValues {
    QString infoText1;   // the owner text, read-only for the user
    QString infoText2;   // at most 40 characters typed
    QString infoText3;   // at most 35 characters typed
    QString hauptwarengruppe;
    QString waehrung = QStringLiteral("EUR");
    QString defaultEinheit = QStringLiteral("STCK");
    bool autoSave = false;
    CodePage codePage = CodePage::Dos;
};

// The owner text: this program's name and version, "Datanorm-Konverter 1.0".
QString ownerText();

// The settings store of this user.
std::unique_ptr<QSettings> openSettingsStore();

// Initial field contents, then the stored values if the store exists, then
// the defaults for empty fields: what a front end starts with.
SettingsValues loadSettings(const QSettings &store);

// Empty (after trimming) main product group, currency and unit get "KLT",
// "EUR" and "STCK"; texts that are not empty stay as they are.
void fillDefaults(SettingsValues &values);

// Writes every value (the owner text under Info1), after fillDefaults.
void storeSettings(SettingsValues &values, QSettings &store);

// Copies the values into the run settings: info texts unchanged, the others
// trimmed with the fallbacks "KLT", "EUR" and "STK". Values that would break a
// record (";" and line breaks) are replaced as in a cell, silently.
void applySettingsValues(const SettingsValues &values, RunSettings &run);

} // namespace dn
