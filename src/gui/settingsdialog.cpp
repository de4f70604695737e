/*
 * Builds the settings dialog from three group boxes and two buttons in a fixed-size layout, and
 * ties its fields to the settings store through the StoreOpener given at construction. FormCreate
 * reads the store once, or fills defaults when no store opens, loads the fields and takes a
 * snapshot; every programmatic showing takes the snapshot again. OK goes through accept to
 * BitBtn1Click, which fills empty defaults and writes values() to a newly opened store. Cancel and
 * Escape go through reject to BitbtnCancelClick, which puts the snapshot back. The code page has
 * no widget and is carried in m_codePage from loading to storing.
 */
#include "settingsdialog.h"

#include "text/texthelpers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// Limits what the user types to `max` characters. Unlike
// QLineEdit::setMaxLength it does not cut texts put in by the program (an
// over-long text is kept, merely marked as not acceptable), so a longer
// stored value reaches the run exactly as datanorm-convert reads it.
class LengthLimit : public QValidator {
public:
    LengthLimit(int max, QObject *parent) : QValidator(parent), m_max(max) {}
    // QLineEdit refuses a keystroke or paste whose result is Invalid, so with max 3, typing a
    // fourth character into "KLT" is refused; setText is not checked.
    State validate(QString &input, int &) const override { return input.size() > m_max ? Invalid : Acceptable; }

private:
    int m_max;
};

QLineEdit *limitedEdit(int max, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    // The validator is parented to its edit and goes away with it.
    edit->setValidator(new LengthLimit(max, edit));
    return edit;
}

QComboBox *editableCombo(const QStringList &items, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    // Free text is allowed, but typed values are never added to the list. The first item starts as
    // current, so items must not be empty.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    combo->setCurrentText(items.constFirst());
    return combo;
}

} // namespace

TForm_DatanormSettings::TForm_DatanormSettings(QWidget *parent, StoreOpener openStore)
    : QDialog(parent), m_openStore(std::move(openStore))
{
    setObjectName(QStringLiteral("Form_DatanormSettings"));
    setWindowTitle(QStringLiteral("Einstellungen"));

    GroupBox1 = new QGroupBox(QStringLiteral("&Infotexte"), this);
    Label1 = new QLabel(QStringLiteral("Informationstext1:"), GroupBox1);
    Label2 = new QLabel(QStringLiteral("Informationstext2:"), GroupBox1);
    Label3 = new QLabel(QStringLiteral("Informationstext3:"), GroupBox1);
    // The first info text cannot be edited or focused; FormCreate replaces this initial text with
    // the stored one when a store opens.
    InfoText1 = limitedEdit(40, GroupBox1);
    InfoText1->setReadOnly(true);
    InfoText1->setFocusPolicy(Qt::NoFocus);
    QPalette grey = InfoText1->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Window));
    InfoText1->setPalette(grey);
    InfoText1->setText(QStringLiteral("Datanorm-Konverter 1.0"));
    InfoText2 = limitedEdit(40, GroupBox1);
    InfoText3 = limitedEdit(35, GroupBox1);
    Label1->setBuddy(InfoText1);
    Label2->setBuddy(InfoText2);
    Label3->setBuddy(InfoText3);
    auto *infoLayout = new QFormLayout(GroupBox1);
    infoLayout->addRow(Label1, InfoText1);
    infoLayout->addRow(Label2, InfoText2);
    infoLayout->addRow(Label3, InfoText3);
    // Room for 40 characters of the header record's info field.
    InfoText1->setMinimumWidth(InfoText1->fontMetrics().horizontalAdvance(QString(40, u'M')) * 2 / 3);

    GroupBox2 = new QGroupBox(QStringLiteral("&"), this);
    AutomatischSpeichern = new QCheckBox(QStringLiteral("Automatisches Speichern nach dem Konvertieren"), GroupBox2);
    AutomatischSpeichern->setChecked(false);
    auto *saveLayout = new QVBoxLayout(GroupBox2);
    saveLayout->addWidget(AutomatischSpeichern);

    GroupBox3 = new QGroupBox(QStringLiteral("Defaultwerte"), this);
    Label6 = new QLabel(QStringLiteral("Hauptwarengruppe"), GroupBox3);
    Label7 = new QLabel(QStringLiteral("Währung"), GroupBox3);
    Label5 = new QLabel(QStringLiteral("Mengeneinheit"), GroupBox3);
    Edit_Hauptwarengruppe = limitedEdit(3, GroupBox3);
    // The width of six M's caps this field, which takes three characters.
    Edit_Hauptwarengruppe->setMaximumWidth(Edit_Hauptwarengruppe->fontMetrics().horizontalAdvance(QStringLiteral("MMMMMM")));
    EDIT_Waehrung = editableCombo({QStringLiteral("EUR")}, GroupBox3);
    DefaultEinheit = editableCombo({QStringLiteral("STCK"), QStringLiteral("LFM"), QStringLiteral("M"),
                                    QStringLiteral("KG")},
                                   GroupBox3);
    Label6->setBuddy(Edit_Hauptwarengruppe);
    Label7->setBuddy(EDIT_Waehrung);
    Label5->setBuddy(DefaultEinheit);
    auto *defaultsLayout = new QFormLayout(GroupBox3);
    defaultsLayout->addRow(Label6, Edit_Hauptwarengruppe);
    defaultsLayout->addRow(Label7, EDIT_Waehrung);
    defaultsLayout->addRow(Label5, DefaultEinheit);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setDefault(true);
    BitbtnCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Abbruch"), this);
    // The buttons call the overridden accept and reject, so Escape, which QDialog routes to
    // reject, takes the same path as the Cancel button.
    connect(BitBtn1, &QPushButton::clicked, this, &TForm_DatanormSettings::accept);
    connect(BitbtnCancel, &QPushButton::clicked, this, &TForm_DatanormSettings::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitbtnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2);
    layout->addWidget(GroupBox3);
    layout->addLayout(buttons);
    // The dialog keeps exactly the layout's preferred size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const std::pair<QWidget *, const char *> names[] = {
        {GroupBox1, "GroupBox1"}, {Label1, "Label1"}, {Label2, "Label2"}, {Label3, "Label3"},
        {InfoText1, "InfoText1"}, {InfoText2, "InfoText2"}, {InfoText3, "InfoText3"},
        {GroupBox2, "GroupBox2"}, {AutomatischSpeichern, "AutomatischSpeichern"}, {GroupBox3, "GroupBox3"},
        {Label6, "Label6"}, {Label7, "Label7"}, {Label5, "Label5"},
        {Edit_Hauptwarengruppe, "Edit_Hauptwarengruppe"}, {EDIT_Waehrung, "EDIT_Waehrung"},
        {DefaultEinheit, "DefaultEinheit"}, {BitBtn1, "BitBtn1"}, {BitbtnCancel, "BitbtnCancel"}};
    // Object names are set after all widgets exist; each name matches its member.
    for (const auto &[widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    // FormCreate runs last, because it fills widgets that must already exist.
    FormCreate();
}

dn::SettingsValues TForm_DatanormSettings::values() const
{
    dn::SettingsValues v;
    v.infoText1 = InfoText1->text();
    v.infoText2 = InfoText2->text();
    v.infoText3 = InfoText3->text();
    v.hauptwarengruppe = Edit_Hauptwarengruppe->text();
    // currentText also returns typed text that is not one of the entries.
    v.waehrung = EDIT_Waehrung->currentText();
    v.defaultEinheit = DefaultEinheit->currentText();
    v.autoSave = AutomatischSpeichern->isChecked();
    // The dialog has no field for the code page: the stored choice stays.
    v.codePage = m_codePage;
    return v;
}

bool TForm_DatanormSettings::autoSave() const
{
    return AutomatischSpeichern->isChecked();
}

void TForm_DatanormSettings::FillDefaults()
{
    if (dn::trimmed(Edit_Hauptwarengruppe->text()).isEmpty())
        Edit_Hauptwarengruppe->setText(QStringLiteral("KLT"));
    if (dn::trimmed(EDIT_Waehrung->currentText()).isEmpty())
        EDIT_Waehrung->setCurrentText(QStringLiteral("EUR"));
    if (dn::trimmed(DefaultEinheit->currentText()).isEmpty())
        DefaultEinheit->setCurrentText(QStringLiteral("STCK"));
}

void TForm_DatanormSettings::FormCreate()
{
    // The same reading as datanorm-convert's: a missing store leaves the
    // initial contents, then the defaults fill the empty fields.
    dn::SettingsValues v;
    // If no opener is set, or the opener returns null, the initial first info text is kept and the
    // defaults are filled into a fresh value set.
    if (std::unique_ptr<QSettings> store = m_openStore ? m_openStore() : nullptr)
        v = dn::loadSettings(*store);
    else {
        v.infoText1 = InfoText1->text();
        dn::fillDefaults(v);
    }
    InfoText1->setText(v.infoText1);
    InfoText2->setText(v.infoText2);
    InfoText3->setText(v.infoText3);
    Edit_Hauptwarengruppe->setText(v.hauptwarengruppe);
    EDIT_Waehrung->setCurrentText(v.waehrung);
    AutomatischSpeichern->setChecked(v.autoSave);
    DefaultEinheit->setCurrentText(v.defaultEinheit);
    m_codePage = v.codePage;
    // Runs after loading, so empty stored values also get their defaults.
    FillDefaults();
    // Cancel before the first showing restores these.
    m_snapshot = {InfoText2->text(), InfoText3->text(), Edit_Hauptwarengruppe->text(), EDIT_Waehrung->currentText(),
                  AutomatischSpeichern->isChecked()};
}

void TForm_DatanormSettings::FormActivate()
{
    // The snapshot is taken before FillDefaults, so a Cancel restores these values and then fills
    // the same defaults again.
    m_snapshot = {InfoText2->text(), InfoText3->text(), Edit_Hauptwarengruppe->text(), EDIT_Waehrung->currentText(),
                  AutomatischSpeichern->isChecked()};
    FillDefaults();
}

void TForm_DatanormSettings::BitBtn1Click()
{
    FillDefaults();
    dn::SettingsValues v = values();
    // A new store is opened for each OK, and nothing is stored when none opens.
    if (std::unique_ptr<QSettings> store = m_openStore ? m_openStore() : nullptr)
        dn::storeSettings(v, *store); // a store that cannot be written keeps nothing, silently
}

void TForm_DatanormSettings::BitbtnCancelClick()
{
    // The first info text comes from dn::ownerText, not from the snapshot; DefaultEinheit keeps
    // whatever was edited.
    InfoText1->setText(dn::ownerText());
    InfoText2->setText(m_snapshot.infoText2);
    InfoText3->setText(m_snapshot.infoText3);
    Edit_Hauptwarengruppe->setText(m_snapshot.hauptwarengruppe);
    EDIT_Waehrung->setCurrentText(m_snapshot.waehrung);
    AutomatischSpeichern->setChecked(m_snapshot.autoSave);
    FillDefaults();
}

void TForm_DatanormSettings::accept()
{
    // The fields are stored before the dialog closes, so the result is Accepted only after
    // storing.
    BitBtn1Click();
    QDialog::accept();
}

void TForm_DatanormSettings::reject()
{
    BitbtnCancelClick();
    QDialog::reject();
}

void TForm_DatanormSettings::showEvent(QShowEvent *event)
{
    // Each opening, not each activation: coming back from another program
    // must not move what Cancel returns to.
    if (!event->spontaneous())
        FormActivate();
    QDialog::showEvent(event);
}

void TForm_DatanormSettings::closeEvent(QCloseEvent *event)
{
    // The window frame closes without either button's work: the edited
    // fields stay for the next run and are not stored.
    event->accept();
    // done() ends the dialog as Rejected without calling reject(), so the snapshot is not
    // restored.
    done(QDialog::Rejected);
}
