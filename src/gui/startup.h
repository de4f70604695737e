// The program's three long-lived windows, made in their order: the main
// window (it reads the command line), the settings dialog (it reads the
// settings store) and the mapping editor (one row per field).
#pragma once

#include "mainwindow.h"
#include "settingsdialog.h"

#include <memory>

class TFormDatanormMapping;

namespace dn::gui {

struct Windows {
    std::unique_ptr<TForm_DatanormMain> main;
    TForm_DatanormSettings *settings = nullptr; // owned by the main window
    TFormDatanormMapping *mapping = nullptr;    // owned by the main window
};

Windows createWindows(const QStringList &arguments, const RegionalSettings &regional, RunLog log,
                      TForm_DatanormSettings::StoreOpener openStore = openSettingsStore);

} // namespace dn::gui
