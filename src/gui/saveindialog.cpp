/*
 * Lets the user pick an output directory by walking a list that shows the path from the root down
 * to the current directory, followed by that directory's subfolders. Opening an entry (one click,
 * or Return) sets m_current. rereadDirectory then rebuilds the list and moves the file system
 * watcher onto the new directory. DirChange records the directory in a process-wide slot and shows
 * it in the label and the status line. The watcher and each window activation also trigger a
 * reread, so the shown folders stay current while the dialog is open.
 */
#include "saveindialog.h"

#include <QDir>
#include <QKeyEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>

namespace {

// The directory the last dialog showed; the process's working directory is
// never changed for it.
QString &rememberedDirectory()
{
    // A function-local static, so there is one slot per process; it stays empty until DirChange or
    // setStartDirectory fills it.
    static QString directory;
    return directory;
}

// The directory itself if it exists, else its nearest existing parent.
QString existingDirectory(QString path)
{
    // Relative paths resolve against the working directory and are cleaned: from /home/u,
    // "out/../x" becomes /home/u/x.
    path = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path));
    // Walks up until a directory exists: if /a/b/c is missing and /a/b exists, the result is /a/b.
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        // Only a root is its own parent; when even the root is missing, the platform's root path
        // is used.
        if (parent == path)
            return QDir::rootPath();
        path = parent;
    }
    return path;
}

} // namespace

TForm_DatanormSaveIn::TForm_DatanormSaveIn(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_DatanormSaveIn"));
    setWindowTitle(QStringLiteral("Speichern "));
    // Every child is placed by absolute geometry within this fixed size; there is no layout.
    setFixedSize(495, 334);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(26, 10, 455, 47);
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(1);
    QFont memoFont = Memo1->font();
    memoFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                          QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Liberation Sans")});
    memoFont.setPixelSize(11);
    Memo1->setFont(memoFont);
    // A grey base makes the read-only memo look like part of the window rather than an input
    // field.
    QPalette grey = Memo1->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Window));
    Memo1->setPalette(grey);
    Memo1->setPlainText(QStringLiteral("Bitte wählen Sie das Verzeichnis, in dem die Datanorm-Hauptdatei (DATANORM.001) \n"
                                       "und die zugehörige Warengruppen-Datei (DATANORM.WRG) sowie die Rabattgruppendatei\n"
                                       "(DATANORM.RAB) gespeichert werden sollen!"));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(20, 58, 311, 16);

    // There are no drives to choose here: the list takes the selector's room.
    Dir = new QListWidget(this);
    Dir->setObjectName(QStringLiteral("Dir"));
    Dir->setGeometry(23, 74, 311, 235);
    Dir->setIconSize(QSize(16, 16));
    Dir->setUniformItemSizes(true);
    // One click opens an entry; Return opens the selected one.
    connect(Dir, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The second click of a double click lands on the list that the
        // first one has just replaced; it must not open a further folder.
        if (m_doubleClick) {
            m_doubleClick = false;
            return;
        }
        // DirClick ignores the entry of the directory already shown, so clicking the last path
        // entry does nothing.
        DirClick(item);
    });
    // Key presses reach the list itself, while mouse presses reach its viewport, so both need the
    // filter.
    Dir->installEventFilter(this);
    Dir->viewport()->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("&Neuer Ordner"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(349, 66, 131, 25);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TForm_DatanormSaveIn::Button1Click);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("&Speichern"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(349, 193, 129, 50);
    // Return still accepts from the other controls; while the list has focus, eventFilter consumes
    // Return before the default button sees it.
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("&Abbrechen"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(349, 259, 129, 50);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    Status = new QStatusBar(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setSizeGripEnabled(false);
    m_statusLabel = new QLabel(Status);
    Status->addWidget(m_statusLabel, 1);
    // With no layout, the status bar is pinned to the bottom edge by hand, using its own preferred
    // height.
    const int statusHeight = Status->sizeHint().height();
    Status->setGeometry(0, height() - statusHeight, width(), statusHeight);

    // Folders made or removed elsewhere show up while the dialog is open.
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { rereadDirectory(); });

    // An empty remembered directory means the first dialog opens at the working directory.
    const QString start = startDirectory();
    setCurrentDirectory(start.isEmpty() ? QDir::currentPath() : start);
}

// The dialog lives only for this call. The directory it ends on is remembered by DirChange even
// after a cancel, so the next call starts there.
QString TForm_DatanormSaveIn::ChooseOutputDirectory(QWidget *parent)
{
    QString result;
    TForm_DatanormSaveIn dialog(parent);
    if (dialog.exec() == QDialog::Accepted)
        result = dialog.currentDirectory();
    return result;
}

QString TForm_DatanormSaveIn::startDirectory()
{
    return rememberedDirectory();
}

void TForm_DatanormSaveIn::setStartDirectory(const QString &directory)
{
    // Made absolute against the working directory as it is at this call; empty text clears the
    // slot.
    rememberedDirectory() = directory.isEmpty() ? QString() : QDir(QDir::currentPath()).absoluteFilePath(directory);
}

void TForm_DatanormSaveIn::setCurrentDirectory(const QString &directory)
{
    m_current = existingDirectory(directory);
    rereadDirectory();
    // rereadDirectory calls DirChange only when the directory it finds differs, so DirChange is
    // called here explicitly.
    DirChange();
}

QString TForm_DatanormSaveIn::statusText() const
{
    return m_statusLabel->text();
}

void TForm_DatanormSaveIn::Button1Click()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Neues Verzeichnis..."),
                                               QStringLiteral("Bitte geben Sie den Verzeichnisnamen ein!"),
                                               QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    // A name that cannot be made (it exists, is invalid, or access is denied)
    // simply does not appear in the list.
    if (!name.isEmpty())
        QDir(m_current).mkpath(name);
    rereadDirectory();
}

bool TForm_DatanormSaveIn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Dir->viewport()) {
        // A fresh press clears the flag, so only the click that belongs to a double click is
        // skipped.
        if (event->type() == QEvent::MouseButtonPress)
            m_doubleClick = false;
        else if (event->type() == QEvent::MouseButtonDblClick)
            m_doubleClick = true;
    } else if (watched == Dir && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // With no current item, DirClick returns at once. The key is consumed either way, so
            // it never reaches the default button.
            DirClick(Dir->currentItem());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TForm_DatanormSaveIn::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        m_statusLabel->setText(QDir::toNativeSeparators(m_current));
        break;
    case QEvent::WindowActivate:
        rereadDirectory(); // what changed while another window was in front
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

void TForm_DatanormSaveIn::DirClick(QListWidgetItem *item)
{
    if (!item)
        return;
    // Each item carries its full path under Qt::UserRole; the visible text is only the indented
    // name.
    const QString path = item->data(Qt::UserRole).toString();
    if (path == m_current)
        return;
    // The folder may have vanished since the list was built, so the nearest existing parent is
    // used.
    m_current = existingDirectory(path);
    rereadDirectory();
    DirChange();
}

void TForm_DatanormSaveIn::DirChange()
{
    // Every move is remembered at once, whether or not the dialog is later accepted.
    rememberedDirectory() = m_current;
    const QString shown = QDir::toNativeSeparators(m_current);
    // The full path goes into the tooltip, while the label shows it shortened in the middle to fit
    // its width.
    Label1->setText(Label1->fontMetrics().elidedText(shown, Qt::ElideMiddle, Label1->width()));
    Label1->setToolTip(shown);
    m_statusLabel->setText(shown);
}

void TForm_DatanormSaveIn::rereadDirectory()
{
    const QString before = m_current;
    // If the shown directory was removed, the nearest existing parent replaces it, and DirChange
    // follows at the end.
    m_current = existingDirectory(m_current); // it may have been removed meanwhile

    Dir->clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // The path from the root down to the current directory, then its folders.
    QStringList ancestors;
    // For /home/u/out, this collects "/", "/home", "/home/u" and "/home/u/out"; it stops at the
    // path that is its own parent.
    for (QString path = m_current;; path = QFileInfo(path).path()) {
        ancestors.prepend(path);
        if (QFileInfo(path).path() == path)
            break;
    }
    int depth = 0;
    for (const QString &path : std::as_const(ancestors)) {
        const QString name = path == QDir::rootPath() ? path : QFileInfo(path).fileName();
        // Indentation is two spaces per level: for /home/u/out, "out" gets 6 spaces and its
        // subfolders get 8.
        auto *item = new QListWidgetItem(openIcon, QString(depth * 2, u' ') + name, Dir);
        item->setData(Qt::UserRole, path);
        ++depth;
    }
    // Selects the current directory's row, which is the last ancestor.
    Dir->setCurrentRow(Dir->count() - 1);
    const QStringList folders =
        QDir(m_current).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    for (const QString &folder : folders) {
        auto *item = new QListWidgetItem(closedIcon, QString(depth * 2, u' ') + folder, Dir);
        item->setData(Qt::UserRole, QDir(m_current).filePath(folder));
    }

    // Only the shown directory is watched. The guard avoids calling removePaths with an empty
    // list, which Qt reports as a warning.
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    m_watcher->addPath(m_current);

    if (m_current != before)
        DirChange();
}
