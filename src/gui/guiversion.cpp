// Placeholder so the window library is never empty; the windows replace it.
namespace dn::gui {
int libraryVersion() { return 1; }
}
