// The output directory dialog "Speichern ": a directory list, "&Neuer
// Ordner", "&Speichern" and "&Abbrechen".
//
// The dialog remembers, for the life of the process, the directory the user
// last moved to and starts there the next time; it never changes the
// process's working directory (relative paths given on the command line keep
// resolving). The first call starts at the working directory.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemWatcher;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

class TForm_DatanormSaveIn : public QDialog {
    Q_OBJECT

public:
    explicit TForm_DatanormSaveIn(QWidget *parent = nullptr);

    // Shows a new dialog modally; the chosen directory's absolute path (the
    // root is "/"), or empty text when the user did not press "&Speichern".
    static QString ChooseOutputDirectory(QWidget *parent = nullptr);

    // Where the next dialog starts; empty: the working directory.
    static QString startDirectory();
    static void setStartDirectory(const QString &directory);

    // The directory shown; opening an entry changes it.
    QString currentDirectory() const { return m_current; }
    void setCurrentDirectory(const QString &directory);
    // The status line's text.
    QString statusText() const;

    QPlainTextEdit *Memo1 = nullptr;
    QLabel *Label1 = nullptr;
    QListWidget *Dir = nullptr;
    QStatusBar *Status = nullptr;
    QPushButton *Button1 = nullptr; // "&Neuer Ordner"
    QPushButton *BitBtn1 = nullptr; // "&Speichern"
    QPushButton *BitBtn2 = nullptr; // "&Abbrechen"

public slots:
    // Asks for a name and creates that folder in the shown directory (a full
    // path is used as it stands); the shown directory does not change.
    void Button1Click();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void DirClick(QListWidgetItem *item);
    void DirChange();
    void rereadDirectory();

    QString m_current;
    bool m_doubleClick = false; // the list's mouse button went down as a double click
    QLabel *m_statusLabel = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
};
