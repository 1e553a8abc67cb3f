/*
 * Builds the viewer's fixed-size window around one web view. Its PromoPage is given a function
 * that opens outside links. It shows either the page file it is given or a built-in note. The
 * constructor creates the view that showPage later uses.
 */
#include "promoview/promo_window.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace promoview {

PromoWindow::PromoWindow(UrlOpener openExternally, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    // An empty opener is replaced here, so the page always has one to call. The default hands the
    // URL to the desktop's browser.
    if (!openExternally) openExternally = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setWindowTitle(QStringLiteral("Corvanta"));
    setFixedSize(kWidth, kHeight);

    m_view = new QWebEngineView(this);
    // The page's parent is the view, so the page is deleted with the view, and the window owns the
    // view.
    m_page = new PromoPage(std::move(openExternally), m_view);
    m_view->setPage(m_page);
    m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setAccessibleName(documentTitle());
    setCentralWidget(m_view);
}

void PromoWindow::showPage(const QString& file) {
    const QFileInfo info(file);
    // A missing, non-regular or unreadable file gets the built-in note instead of the web engine's
    // own failed-load page.
    if (info.isFile() && info.isReadable()) {
        m_view->load(QUrl::fromLocalFile(info.absoluteFilePath()));
    } else {
        m_view->setHtml(missingPageNote());
    }
}

QString missingPageNote() {
    return QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Clipharbor</title><style>"
        "html,body{margin:0;height:100%;overflow:hidden;background:#f4f1ea;color:#3a3a3a;"
        "font:15px/1.5 'Liberation Sans',Arial,sans-serif}"
        "main{height:100%;display:flex;flex-direction:column;align-items:center;justify-content:center;text-align:center}"
        "h1{margin:0 0 .4em;font-size:22px;font-weight:normal;color:#22405c}"
        "</style></head><body><main><h1>Corvanta</h1>"
        "<p>No promotion page is installed.<br>You can close this window.</p></main></body></html>");
}

}  // namespace promoview
