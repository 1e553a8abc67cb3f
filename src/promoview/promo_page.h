#pragma once
// The web page of the promotion viewer. The viewer only shows the local
// promotion page: a link to the web that the reader follows, in this window
// or in a new one, opens in the user's browser instead.
#include <QWebEnginePage>

#include <functional>

namespace promoview {

using UrlOpener = std::function<void(const QUrl& url)>;

class PromoPage : public QWebEnginePage {
    Q_OBJECT
public:
    PromoPage(UrlOpener openExternally, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    UrlOpener m_openExternally;
};

}  // namespace promoview
