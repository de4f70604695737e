// The settings store: the code-page choice that both programs read.
#include "settings/runsettings.h"
#include "settings/settingsstore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace dn {
namespace {

TEST(SettingsStore, CodePageIsStoredReadAndApplied)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Datanorm.conf");
    {
        QSettings store(path, QSettings::IniFormat);
        SettingsValues values;
        values.codePage = CodePage::Cp850;
        storeSettings(values, store);
        EXPECT_EQ(store.value("CodePage").toString(), QStringLiteral("850"));
    }
    QSettings store(path, QSettings::IniFormat);
    const SettingsValues loaded = loadSettings(store);
    EXPECT_EQ(loaded.codePage, CodePage::Cp850);
    RunSettings run;
    applySettingsValues(loaded, run);
    EXPECT_EQ(run.codePage, CodePage::Cp850);

    // Anything but a known name keeps the default table.
    store.setValue("CodePage", "1252");
    store.sync();
    EXPECT_EQ(loadSettings(store).codePage, CodePage::Dos);
}

} // namespace
} // namespace dn
