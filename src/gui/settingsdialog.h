// The settings dialog "Einstellungen": info texts, main product group,
// currency, default unit and automatic saving, over the per-user store that
// datanorm-convert reads too.
//
// The dialog is created once at start (it reads the store then) and lives as
// long as the main window. Its fields are the live source of a run's
// settings: values() is what the next run takes, whether or not the dialog
// was confirmed. OK stores the fields; Cancel (button or Escape) restores
// what the fields held when the dialog was shown (all but the unit);
// closing through the window frame keeps the edited fields without storing
// them.
#pragma once

#include "settings/settingsstore.h"

#include <QDialog>
#include <QSettings>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm_DatanormSettings : public QDialog {
    Q_OBJECT

public:
    // Opens the settings store; called once at creation and once per OK.
    using StoreOpener = std::function<std::unique_ptr<QSettings>()>;

    explicit TForm_DatanormSettings(QWidget *parent = nullptr, StoreOpener openStore = dn::openSettingsStore);

    // The fields' contents, for ConversionRun::setSettingsSource.
    dn::SettingsValues values() const;
    // Whether a conversion started from the open command is saved at once.
    bool autoSave() const;

    // Fills empty (after trimming) default fields with "KLT", "EUR", "STCK".
    void FillDefaults();

    // Controls, named as in the window (the main window reads
    // AutomatischSpeichern; tests type into the others).
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    QLineEdit *InfoText1 = nullptr, *InfoText2 = nullptr, *InfoText3 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QCheckBox *AutomatischSpeichern = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QLabel *Label6 = nullptr, *Label7 = nullptr, *Label5 = nullptr;
    QLineEdit *Edit_Hauptwarengruppe = nullptr;
    QComboBox *EDIT_Waehrung = nullptr;
    QComboBox *DefaultEinheit = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitbtnCancel = nullptr;

public slots:
    void accept() override; // OK: fill defaults, store, close
    void reject() override; // Cancel: restore the snapshot, fill defaults, close

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormActivate();
    void BitBtn1Click();
    void BitbtnCancelClick();

    struct Snapshot {
        QString infoText2, infoText3, hauptwarengruppe, waehrung;
        bool autoSave = false;
    };

    StoreOpener m_openStore;
    Snapshot m_snapshot;
    dn::CodePage m_codePage = dn::CodePage::Dos;
};
