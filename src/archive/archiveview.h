#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QPushButton;
class QSplitter;

namespace lumora {

// The proxy of the archive's browser: the one the user set for the program
// (host and port, as the HTTP client gets it), or with an empty host the
// desktop's own, as before any was set. It holds for every page loaded
// after the call, in the whole process.
void setArchiveBrowserProxy(const QByteArray &host, int port);

// The archive tab's content: the choice panel on top (city, date and the
// download button), a splitter, and the embedded browser that shows the
// site's archive page.
//
// The browser is by far the heaviest part of the program, so it is made
// (and its plugin with the web engine loaded, see archivebrowser.h) only
// when the tab is first shown or first asked to navigate; until then a plain
// placeholder holds its place.
//
// The window owns the city coordinates and the site's base URL, so the
// button and the list only raise button3Clicked and comboBox1Changed; the
// window answers with Button3Click and ComboBox1Change.
class ArchiveView : public QWidget
{
    Q_OBJECT

public:
    explicit ArchiveView(QWidget *parent = nullptr);
    ~ArchiveView() override;

    // Builds the archive URL of the selected city (cityCoords matched to the
    // list by position) and the picker's day, and navigates to it. Throws
    // Failure "List index out of bounds (<index>)" when nothing or no city of
    // cityCoords is selected; nothing is navigated then.
    void Button3Click(const QList<QByteArray> &cityCoords, const QByteArray &baseUrl);
    // Nothing selected: selects item 1, the second city.
    void ComboBox1Change();

    // Shows the page at url (raw bytes, see browserUrl), making the browser
    // first if need be. Throws Failure when the browser plugin cannot be
    // loaded. The url's scheme, host and port are the site's from then on:
    // the tab shows that site's pages only (see archivelinks.h).
    void navigate(const QByteArray &url);
    // The embedded browser: on X11 an ArchiveBrowserHost, whose helper
    // program shows the page; elsewhere a QWebEngineView from the browser
    // plugin. Either has the url property and the loadStarted() and
    // loadFinished(bool) signals. nullptr until it is made, and again once
    // released.
    QWidget *browser() const { return m_browser; }
    // While the tab is not shown: gives the browser back. On X11 its helper
    // ends, and the engine's memory and processes with it; in the plugin
    // the view and its page go (the page's renderer process ends with
    // them) while the engine, once loaded into the process, stays. The next
    // show makes a browser again on the page this one showed (its history
    // is gone).
    void releaseBrowser();

    QFrame *Panel1() const { return m_panel; }
    QLabel *Label9() const { return m_label9; }
    QLabel *Label10() const { return m_label10; }
    // A drop-down list without free text. The window fills it in the city
    // list's order, the location list's too: entry k is the city whose
    // coordinate string is cityCoords[k], so the list never sorts itself.
    QComboBox *ComboBox1() const { return m_comboBox1; }
    QDateEdit *DateTimePicker1() const { return m_dateTimePicker1; }
    QPushButton *Button3() const { return m_button3; }
    QSplitter *Splitter1() const { return m_splitter1; }

signals:
    void button3Clicked();
    // The user picked an entry of ComboBox1.
    void comboBox1Changed();
    // The browser has just been made (browser() is set).
    void browserCreated();
    // The user clicked a link to another site: it belongs in the user's
    // own browser (the URL fully encoded). The browser raises it only for
    // the link a person clicked or activated with Enter, once for each.
    void userBrowserLinkClicked(const QByteArray &url);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // False, with the reason, when the browser plugin cannot be loaded.
    bool ensureBrowser(QString *error = nullptr);
    void placeBrowser(QWidget *browser);
    // Hands the page to the browser with the site and the proxy.
    void load(const QUrl &page);
    void layoutPanel();

    QFrame *m_panel;
    QLabel *m_label9;
    QLabel *m_label10;
    QComboBox *m_comboBox1;
    QDateEdit *m_dateTimePicker1;
    QPushButton *m_button3;
    QSplitter *m_splitter1;
    QWidget *m_placeholder;
    QWidget *m_browser = nullptr;
    QUrl m_releasedUrl; // the page the released browser showed
    QUrl m_site;
};

} // namespace lumora
