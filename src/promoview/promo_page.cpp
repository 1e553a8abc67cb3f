#include "promoview/promo_page.h"

namespace promoview {

namespace {

// Stands in for a new window: hands the first address it is sent to the
// browser and goes away.
class ExternalWindowPage : public QWebEnginePage {
public:
    ExternalWindowPage(UrlOpener openExternally, QObject* parent)
        : QWebEnginePage(parent), m_openExternally(std::move(openExternally)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (!m_handled && url.isValid() && !url.isEmpty()) {
            m_handled = true;
            m_openExternally(url);
            deleteLater();
        }
        return false;
    }

private:
    UrlOpener m_openExternally;
    bool m_handled = false;
};

}  // namespace

PromoPage::PromoPage(UrlOpener openExternally, QObject* parent)
    : QWebEnginePage(parent), m_openExternally(std::move(openExternally)) {}

bool PromoPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Local pages (the other promotion pages) stay in the viewer.
    if (type == NavigationTypeLinkClicked && !url.isLocalFile()) {
        m_openExternally(url);
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* PromoPage::createWindow(WebWindowType) { return new ExternalWindowPage(m_openExternally, this); }

}  // namespace promoview
