// The mapping editor "Projekt Feldmapping Kalmora": one row per field with a
// combo box offering the sheet's headings, and "Intelli Map", which proposes
// a heading for every field from its synonym list.
//
// The editor only shows: OK and "Abbruch" both just close it, and nothing it
// shows is taken over into the expected headings, the column map or a file.
// It is created once at start and shown again at every opening.
#pragma once

#include "mapping/fieldcatalogue.h"

#include <QDialog>
#include <QStringList>
#include <array>

class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

class TFormDatanormMapping : public QDialog {
    Q_OBJECT

public:
    // The rows' captions are the expected headings at creation (reported
    // fields marked " (*)"); they do not follow later changes.
    explicit TFormDatanormMapping(const dn::ExpectedHeadings &headings, QWidget *parent = nullptr);

    // Every row's list of choices becomes a copy of `headers`.
    void SetHeaderChoices(const QStringList &headers);
    // Row n's text becomes the expected heading of field n.
    void ShowExpectedHeadings(const dn::ExpectedHeadings &headings);
    // Each row's text becomes the first heading that contains one of the
    // field's synonyms, or empty.
    void RunIntelliMap();

    // The opening after a refused sheet and from the menu: choices, current
    // headings, then shown modally. The result is of no consequence.
    void showFor(const QStringList &headers, const dn::ExpectedHeadings &headings);

    QWidget *panel(int field) const { return m_panels[std::size_t(field)]; }
    QComboBox *comboBox(int field) const { return m_combos[std::size_t(field)]; }

    QWidget *Panel2 = nullptr;
    QLineEdit *JvFilenameEditExcelfile = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *IntelliMap = nullptr;
    QPushButton *BitBtnOK = nullptr;
    QPushButton *BitbtnCancel = nullptr;

public slots:
    void IntelliMapClick();

private:
    void FormCreate(const dn::ExpectedHeadings &headings);

    // Index 0 unused, as everywhere a field number indexes.
    std::array<QWidget *, dn::kFieldCount + 1> m_panels{};
    std::array<QComboBox *, dn::kFieldCount + 1> m_combos{};
};
