/*
 * Builds the widgets that settings panes are composed of and ties check boxes to stored keys. A
 * form gives the scrolling column, a group gives a framed box for it, and rows, labelled lines and
 * captions fill the box; Qt parenting owns them all. A bound toggle writes its key when it changes
 * and hears of changes through a follower, which posts the refresh to the event loop instead of
 * running it inside the store's notification. Caption text is converted from Markdown once and
 * then served from one unlocked process-wide cache, so captions belong on the main thread.
 */
#include "settings/view/SettingsRows.h"

#include "foundation/DefaultsStore.h"
#include "foundation/Observable.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/view/TabStops.h"

#include <QtCore/QPointer>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace tamb {

namespace {

// Keyed by the Markdown source. Entries are never dropped, so the cache grows with the number of
// distinct texts, not with the number of captions.
struct CaptionCache {
    std::unordered_map<QString, QString> rendered;
    int parses = 0;
};

// A pane's scrolling frame. Tab and Shift+Tab go through the form's
// controls in the order the form holds them, top to bottom, also after a
// section made its rows afresh (Qt puts a new widget last in the window's
// chain, after everything below it), and leave the form for the window's
// next or previous stop at either end.
class SettingsFormScroll final : public QScrollArea {
public:
    explicit SettingsFormScroll(QWidget *parent = nullptr) : QScrollArea(parent)
    {
        // A control that takes the keyboard comes into sight however it
        // got it: Tab from the section list after a round, Shift+Tab from
        // the window's back button, a click on a label.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            // `now` is null when no widget of the application has the focus any more. The ancestor
            // test ignores focus moves in other panes and windows, since the signal is
            // application-wide.
            if (now && widget() && widget()->isAncestorOf(now)) ensureWidgetVisible(now);
        });
    }

protected:
    bool focusNextPrevChild(bool next) override
    {
        QWidget *focused = QApplication::focusWidget();
        QWidget *content = widget();
        if (!content || !focused || !content->isAncestorOf(focused)) return QScrollArea::focusNextPrevChild(next);
        // Worked out at each key press and not stored, so rows that were replaced since the last
        // press are taken into account.
        const std::vector<QWidget *> stops = tabStopsInLayoutOrder(content, true);
        const auto at = std::find(stops.begin(), stops.end(), focused);
        if (at != stops.end()) {
            // Signed on purpose. With five stops, Tab on the last gives 5 and Shift+Tab on the
            // first gives -1; both fail the range check and fall through to the search outside the
            // form, as does a focused widget that is not among the stops.
            const ptrdiff_t index = (at - stops.begin()) + (next ? 1 : -1);
            if (index >= 0 && index < ptrdiff_t(stops.size())) {
                stops[size_t(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                ensureWidgetVisible(stops[size_t(index)]);
                return true;
            }
        }
        // Out of the form: the window's nearest stop outside it.
        for (QWidget *candidate = next ? focused->nextInFocusChain() : focused->previousInFocusChain(); candidate && candidate != focused;
             candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain())
            if (!content->isAncestorOf(candidate) && takesTab(candidate) && candidate->window() == window()) {
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        // Reached when the chain has come round to the focused widget without meeting a usable
        // stop outside the form.
        return QScrollArea::focusNextPrevChild(next);
    }

private:
    static bool takesTab(const QWidget *widget)
    {
        // The mask lets a strong focus policy through and turns a click-only one away. A widget
        // with a focus proxy is passed over because focusing it would land on the proxy instead.
        return (widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(widget->window()) && widget->isEnabled() && !widget->focusProxy();
    }
};

CaptionCache &captionCache()
{
    static CaptionCache cache;
    return cache;
}

// Holds a store observation for as long as its widget lives.
class KeyFollower final : public QObject {
public:
    // Being a child of `widget` ends the follower with it, so nobody has to keep or delete the
    // pointer.
    KeyFollower(QWidget *widget, DefaultsStore &defaults, std::string key, std::function<void()> refresh) : QObject(widget)
    {
        QPointer<KeyFollower> self(this);
        // Shared between the observer and the calls it queues, so a call still waiting in the
        // event loop has its function even after the follower is gone.
        auto shared = std::make_shared<std::function<void()>>(std::move(refresh));
        m_watching = defaults.observeChanges([self, key = std::move(key), shared](const std::string &changed) {
            if (changed != key) return;
            // Queued even when the change comes from the main thread. The follower may be deleted
            // before the call runs, hence the check of `self` there. Two quick changes queue two
            // refreshes, so `refresh` should read the current value and not assume one call per
            // value.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, shared] {
                if (self) (*shared)();
            }, Qt::QueuedConnection);
        });
    }

private:
    Connection m_watching;
};

} // namespace

SettingsCaption::SettingsCaption(const QString &text, QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("settingsCaption"));
    // Set explicitly because the fallback for unparsed text is HTML-escaped: "a &lt; b" must be
    // decoded whatever Qt would guess about the string.
    setTextFormat(Qt::RichText);
    setText(rendered(text));
    setWordWrap(true);
    setOpenExternalLinks(true);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    setForegroundRole(QPalette::PlaceholderText);
    // Screen readers get the words without markup. This second call to `rendered` is a cache hit.
    setAccessibleName(QTextDocumentFragment::fromHtml(rendered(text)).toPlainText());
}

QString SettingsCaption::rendered(const QString &text)
{
    CaptionCache &cache = captionCache();
    if (auto found = cache.rendered.find(text); found != cache.rendered.end()) return found->second;
    ++cache.parses;
    QTextDocument document;
    document.setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
    QString html;
    // A document whose Markdown gave nothing shows the text as it is.
    if (document.isEmpty() && !text.isEmpty()) html = text.toHtmlEscaped();
    else {
        // The body of one paragraph, without the document's own margins.
        html = document.toHtml();
        // The body tag may carry attributes, so its closing bracket is searched for separately.
        // For "<body><p>Hi</p></body>", `open` is 5 and `close` is 15, and the 9 characters from 6
        // on are kept. If either tag is missing, the whole HTML stays.
        const qsizetype start = html.indexOf(QStringLiteral("<body"));
        const qsizetype open = start < 0 ? -1 : html.indexOf(QLatin1Char('>'), start);
        const qsizetype close = html.lastIndexOf(QStringLiteral("</body>"));
        if (open >= 0 && close > open) html = html.mid(open + 1, close - open - 1);
        // Matches this exact spelling only; a paragraph whose margins are written otherwise keeps
        // them.
        html.replace(QStringLiteral("margin-top:12px; margin-bottom:12px;"), QStringLiteral("margin-top:0px; margin-bottom:0px;"));
    }
    return cache.rendered.emplace(text, html).first->second;
}

// Counts cache misses: showing one text in ten captions adds one parse and one entry.
int SettingsCaption::parseCount() { return captionCache().parses; }
size_t SettingsCaption::cacheSize() { return captionCache().rendered.size(); }

// The row takes `control` over from any earlier parent and deletes it with itself. With a null
// `parent` the caller owns the row.
QWidget *settingsRow(QWidget *control, const QString &caption, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("settingsRow"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    control->setParent(row);
    column->addWidget(control);
    if (!caption.isEmpty()) column->addWidget(new SettingsCaption(caption, row));
    return row;
}

QWidget *labelledLine(const QString &label, QWidget *control, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(label, line);
    // Lets a mnemonic in the label, an ampersand before a letter, move the keyboard to the
    // control.
    title->setBuddy(control);
    row->addWidget(title);
    row->addStretch(1);
    control->setParent(line);
    row->addWidget(control);
    return line;
}

void SettingsGroup::add(QWidget *row)
{
    // The rule goes before each row but the first, so three rows make five layout items and no
    // line hangs at the bottom. Anything already put into `rows` directly counts as well.
    if (rows->count() > 0) {
        auto *rule = new QFrame(widget);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Plain);
        rule->setForegroundRole(QPalette::Mid);
        rows->addWidget(rule);
    }
    // The layout's parent is the framed box, not `widget`, which also holds the header.
    row->setParent(rows->parentWidget());
    rows->addWidget(row);
}

SettingsGroup settingsGroup(const QString &header, QWidget *parent)
{
    auto *group = new QWidget(parent);
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) {
        auto *heading = new QLabel(header, group);
        heading->setObjectName(QStringLiteral("settingsGroupHeader"));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        heading->setContentsMargins(4, 0, 0, 0);
        column->addWidget(heading);
    }
    auto *box = new QFrame(group);
    box->setObjectName(QStringLiteral("settingsGroupBox"));
    box->setFrameShape(QFrame::StyledPanel);
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Base);
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(10);
    column->addWidget(box);
    // Plain pointers into one widget tree: copies of the struct mean the same group, and they
    // dangle once it is deleted. Placing the group in a layout is left to the caller.
    return {group, rows};
}

SettingsForm settingsForm(const QString &objectName, QWidget *parent)
{
    auto *scroll = new SettingsFormScroll(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so captions wrap; with the horizontal bar off,
    // anything wider could not be scrolled to by a bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The keyboard goes from the sidebar straight to the form's controls;
    // the frame scrolls to the one that takes it.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    // The settings window's detail column lays a 46-pixel fade band over its pane. The top margin
    // of 52 starts a form's first section 6 pixels below that band when scrolled to the top.
    column->setContentsMargins(20, 52, 20, 20);
    column->setSpacing(18);
    scroll->setWidget(content);
    return {scroll, column};
}

void followKey(QWidget *widget, DefaultsStore &defaults, std::string key, std::function<void()> refresh)
{
    // Not kept here because `widget` owns it, so `widget` must not be null. Each call adds another
    // follower, and none is removed before the widget goes.
    new KeyFollower(widget, defaults, std::move(key), std::move(refresh));
}

QCheckBox *boundToggle(const QString &title, DefaultsStore &defaults, std::string key, bool fallback, QWidget *parent)
{
    auto *toggle = new QCheckBox(title, parent);
    toggle->setObjectName(QString::fromStdString(key));
    // A setting of the table shows what its features read.
    const auto read = [&defaults, key, fallback] {
        // The store is captured by reference here and in the handlers below, so it must outlive
        // the check box.
        return isBoolSetting(key) ? boolDefault(defaults, key, fallback) : defaults.boolean(key, fallback);
    };
    // Done before `toggled` is connected, so showing the initial value, perhaps just the fallback,
    // writes nothing to the store.
    toggle->setChecked(read());
    QObject::connect(toggle, &QCheckBox::toggled, toggle, [&defaults, key](bool on) { defaults.setBool(key, on); });
    followKey(toggle, defaults, key, [toggle, read] {
        const bool on = read();
        // `setChecked` emits `toggled` too, so a change from elsewhere is written back once with
        // the same value. If the key turns true while the box is off, the box goes on and stores
        // true; a further refresh finds both equal and stops there.
        if (toggle->isChecked() != on) toggle->setChecked(on);
    });
    return toggle;
}

} // namespace tamb
