/*
 * Creates the main window, then the settings dialog and the mapping editor as its children, and
 * hands both dialogs to it through setDialogs. The mapping editor takes the headings the main
 * window's run expects, so that window must exist first.
 */
#include "startup.h"

#include "mappingdialog.h"

namespace dn::gui {

Windows createWindows(const QStringList &arguments, const RegionalSettings &regional, RunLog log,
                      TForm_DatanormSettings::StoreOpener openStore)
{
    Windows w;
    w.main = std::make_unique<TForm_DatanormMain>(arguments, regional, std::move(log));
    w.settings = new TForm_DatanormSettings(w.main.get(), std::move(openStore));
    w.settings->setObjectName(QStringLiteral("Form_DatanormSettings"));
    w.mapping = new TFormDatanormMapping(w.main->run().expectedHeadings(), w.main.get());
    w.mapping->setObjectName(QStringLiteral("FormDatanormMapping"));
    w.main->setDialogs(w.settings, w.mapping);
    return w;
}

} // namespace dn::gui
