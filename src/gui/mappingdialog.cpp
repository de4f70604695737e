/*
 * Builds the field-mapping dialog: a top strip with a file name field and a browse button, a
 * scroll area with one fixed-height row per field (a caption and an editable combo box), and a
 * bottom strip with "Intelli Map", OK and "Abbruch". The constructor lays out the three strips,
 * and FormCreate then fills the scroll area with rows 1 to kFieldCount, storing each row's panel
 * and combo box at its field number. SetHeaderChoices, ShowExpectedHeadings and RunIntelliMap all
 * work through those stored combo boxes, so they rely on FormCreate having run in the constructor.
 * showFor chains the first two and then runs the dialog modally.
 */
#include "mappingdialog.h"

#include "mapping/intellimap.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Each field row is 38 pixels high, and its combo box sits at a fixed place in it, 180 pixels from
// the left, which leaves the caption 172 pixels (kComboLeft - 8).
constexpr int kRowHeight = 38;
constexpr int kComboLeft = 180, kComboTop = 8, kComboWidth = 305, kComboHeight = 24;
constexpr int kButtonWidth = 126, kButtonHeight = 50, kMargin = 10;

// Gives every bottom button the same fixed 126 by 50 size, whatever its text or icon.
QPushButton *bottomButton(const QIcon &icon, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(icon, text, parent);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    return button;
}

} // namespace

TFormDatanormMapping::TFormDatanormMapping(const dn::ExpectedHeadings &headings, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormDatanormMapping"));
    setWindowTitle(QStringLiteral("Projekt Feldmapping Kalmora"));
    // Tahoma where it is installed; otherwise a condensed face of similar
    // width, so the longest field names fit before their combo boxes.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(13);
    setFont(font);
    resize(592, 582);

    // Top strip: a workbook name field with a browse button. Nothing reads
    // it; it keeps the window's familiar look.
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(41);
    JvFilenameEditExcelfile = new QLineEdit(QStringLiteral("JvFilenameEditExcelfile"), Panel2);
    JvFilenameEditExcelfile->setObjectName(QStringLiteral("JvFilenameEditExcelfile"));
    JvFilenameEditExcelfile->setFocusPolicy(Qt::ClickFocus); // the first field row takes the focus
    auto *browse = new QToolButton(Panel2);
    browse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QStringLiteral("Excel (*.xls*)"));
        if (!file.isEmpty())
            JvFilenameEditExcelfile->setText(file);
    });
    auto *topLayout = new QHBoxLayout(Panel2);
    topLayout->setContentsMargins(kMargin, 8, kMargin, 8);
    topLayout->setSpacing(0);
    topLayout->addWidget(JvFilenameEditExcelfile);
    topLayout->addWidget(browse);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(true);
    auto *rows = new QWidget;
    auto *rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    ScrollBox1->setWidget(rows);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(70);
    IntelliMap = bottomButton(QIcon(), QStringLiteral("Intelli Map"), Panel1);
    IntelliMap->setObjectName(QStringLiteral("IntelliMap"));
    // Only OK is the default button, so Enter presses OK; without autoDefault, focusing Intelli
    // Map or Abbruch does not make that button the one Enter triggers.
    IntelliMap->setAutoDefault(false);
    BitBtnOK = bottomButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), Panel1);
    BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
    BitBtnOK->setDefault(true);
    BitbtnCancel = bottomButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Abbruch"), Panel1);
    BitbtnCancel->setObjectName(QStringLiteral("BitbtnCancel"));
    BitbtnCancel->setAutoDefault(false);
    connect(IntelliMap, &QPushButton::clicked, this, &TFormDatanormMapping::IntelliMapClick);
    // Both buttons only close the dialog; showFor discards the result of exec.
    connect(BitBtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *bottomLayout = new QHBoxLayout(Panel1);
    bottomLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    bottomLayout->setSpacing(kMargin);
    bottomLayout->addWidget(IntelliMap);
    // The stretch pushes Intelli Map to the left edge and OK and Abbruch to the right.
    bottomLayout->addStretch();
    bottomLayout->addWidget(BitBtnOK);
    bottomLayout->addWidget(BitbtnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel2);
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(kMargin, 0, kMargin, 0);
    middle->addWidget(ScrollBox1);
    // Stretch factor 1 gives the scroll area all the height left over by the fixed 41- and
    // 70-pixel strips.
    layout->addLayout(middle, 1);
    layout->addWidget(Panel1);

    FormCreate(headings);
    // The stretch is added after FormCreate's rows, so it sits below them and keeps the rows
    // packed at the top when the area is taller than they need.
    rowLayout->addStretch();
}

// The label and the combo box are placed by absolute geometry inside each row's panel; only the
// panels themselves go into the vertical layout.
void TFormDatanormMapping::FormCreate(const dn::ExpectedHeadings &headings)
{
    QWidget *rows = ScrollBox1->widget();
    for (int n = 1; n <= dn::kFieldCount; ++n) {
        auto *panel = new QWidget(rows);
        panel->setObjectName(QStringLiteral("Panel_") + QString::number(n));
        panel->setFixedHeight(kRowHeight);
        // 180 + 305 + 10 = 495 pixels, so the combo box is never clipped; a narrower scroll area
        // scrolls sideways instead.
        panel->setMinimumWidth(kComboLeft + kComboWidth + kMargin);
        QString caption = headings.at(n);
        if (dn::FieldCatalogue::isReported(n))
            caption += QStringLiteral(" (*)");
        auto *label = new QLabel(caption, panel);
        label->setGeometry(4, 0, kComboLeft - 8, kRowHeight);
        // A caption wider than its room is made a little smaller rather than cut.
        for (QFont smaller = label->font();
             label->fontMetrics().horizontalAdvance(caption) > label->width() && smaller.pixelSize() > 9;) {
            smaller.setPixelSize(smaller.pixelSize() - 1);
            label->setFont(smaller);
        }
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto *combo = new QComboBox(panel);
        combo->setObjectName(QStringLiteral("CB_") + QString::number(n));
        // Editable, so a row can show text that is not in its list, such as an expected heading or
        // an empty string; NoInsert keeps typed text out of the list.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setGeometry(kComboLeft, kComboTop, kComboWidth, kComboHeight);
        combo->setEditText(QString());
        label->setBuddy(combo);
        rows->layout()->addWidget(panel);
        m_panels[std::size_t(n)] = panel;
        m_combos[std::size_t(n)] = combo;
    }
}

void TFormDatanormMapping::SetHeaderChoices(const QStringList &headers)
{
    for (int n = 1; n <= dn::kFieldCount; ++n) {
        QComboBox *combo = m_combos[std::size_t(n)];
        // The text is read before clear(), so the row keeps what it showed across the refill.
        const QString text = combo->currentText();
        combo->clear();
        combo->addItems(headers);
        combo->setEditText(text); // filling the list picks its first entry
    }
}

// Overwrites every row's text, including a proposal that Intelli Map made earlier.
void TFormDatanormMapping::ShowExpectedHeadings(const dn::ExpectedHeadings &headings)
{
    for (int n = 1; n <= dn::kFieldCount; ++n)
        m_combos[std::size_t(n)]->setEditText(headings.at(n));
}

void TFormDatanormMapping::RunIntelliMap()
{
    // Each row searches its own choices; they are normally the same list for
    // every row, so the proposal is made once per distinct list.
    QStringList lastChoices;
    std::array<QString, dn::kFieldCount + 1> proposal;
    for (int n = 1; n <= dn::kFieldCount; ++n) {
        QComboBox *combo = m_combos[std::size_t(n)];
        QStringList choices;
        choices.reserve(combo->count());
        for (int i = 0; i < combo->count(); ++i)
            choices.append(combo->itemText(i));
        // n == 1 forces a proposal for the first row even when its list is empty and so equals the
        // initial lastChoices. If all rows offer the same 12 headings, runIntelliMap runs once and
        // rows 2 onward reuse its result.
        if (n == 1 || choices != lastChoices) {
            proposal = dn::runIntelliMap(choices);
            lastChoices = choices;
        }
        // Each row takes the entry at its own field number from the proposal for its list; an
        // empty entry clears the row's text.
        combo->setEditText(proposal[std::size_t(n)]);
    }
}

void TFormDatanormMapping::IntelliMapClick()
{
    RunIntelliMap();
}

void TFormDatanormMapping::showFor(const QStringList &headers, const dn::ExpectedHeadings &headings)
{
    // The order matters: SetHeaderChoices keeps the old texts, and ShowExpectedHeadings then
    // replaces them. The dialog therefore always opens on the expected headings, not on what it
    // showed when it was last closed.
    SetHeaderChoices(headers);
    ShowExpectedHeadings(headings);
    exec();
}
