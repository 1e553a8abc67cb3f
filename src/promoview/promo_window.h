#pragma once
// The promotion viewer's one window: 635 x 430 pixels, not resizable, with a
// caption "Corvanta", a minimise and a close box, and a web view filling it
// that shows one promotion page without scroll bars.
#include "promoview/promo_page.h"

#include <QMainWindow>

class QWebEngineView;

namespace promoview {

class PromoWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 635;
    static constexpr int kHeight = 430;

    // `openExternally` opens web links in the user's browser (QDesktopServices by default).
    explicit PromoWindow(UrlOpener openExternally = {}, QWidget* parent = nullptr);

    // Shows the page file, or a short note of our own when it cannot be read
    // (rather than the browser's error page).
    void showPage(const QString& file);

    QWebEngineView* view() const { return m_view; }
    // The document's title; the caption shows only the program's name.
    static QString documentTitle() { return QStringLiteral("Clipharbor"); }

private:
    QWebEngineView* m_view = nullptr;
    PromoPage* m_page = nullptr;
};

// The page shown when no promotion page is installed.
QString missingPageNote();

}  // namespace promoview
