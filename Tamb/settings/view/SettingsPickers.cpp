/*
 * Draws the settings controls that choose an editor font family and a light, dark or system
 * appearance, and previews a syntax theme. The two choosers keep no preference of their own: they
 * read it through one function given to them, hand the user's choice to another and then show what
 * the first returns. The font binding adds storage to that scheme, translating between stored text
 * and a preference. Pictures and sample text are painted by hand on each paint event, with fixed
 * measures that the size hints have to match.
 */
#include "settings/view/SettingsPickers.h"

#include "foundation/ChangedField.h"
#include "look/palette/EditorPalette.h"
#include "foundation/DefaultsStore.h"
#include "foundation/NaturalOrder.h"
#include "foundation/view/ObjectKinds.h"
#include "look/palette/SyntaxTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tamb {

// Both returned functions take the key by value and the store by reference, so each also carries
// the store's lifetime token and asks it before touching the reference.
FontPreferenceBinding fontPreferenceBinding(DefaultsStore &defaults, std::string key)
{
    // A picker of a pane the Settings window keeps may outlive the store it
    // was built with, and the families found later still reach it: it reads
    // the desktop's family then, and writes nothing, instead of touching a
    // store that is gone.
    return {[&defaults, key, store = defaults.lifetime()] {
                if (store.expired()) return EditorFontPreference{};
                // A key with no stored value reads like a stored "system".
                EditorFontPreference preference = EditorFontPreference::fromStored(defaults.string(key).value_or("system"));
                // A family that is not installed is dropped from the result only. The stored text
                // stays as it is, so the choice comes back once the family is among those found.
                if (preference.family && !MonospacedFamilies::shared().families().contains(*preference.family)) preference.family.reset();
                return preference;
            },
            [&defaults, key, store = defaults.lifetime()](const EditorFontPreference &preference) {
                if (!store.expired()) defaults.setString(key, preference.id());
            }};
}

MonospacedFamilyPicker::MonospacedFamilyPicker(FontPreferenceBinding binding, QWidget *parent)
    : QComboBox(parent), m_binding(std::move(binding))
{
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    reload();
    // A later change in the found families rebuilds the list, which is how a scan begun in
    // showEvent reaches a picker already on screen.
    m_families = MonospacedFamilies::shared().changed.connect([this] { reload(); });
    // Qt emits activated for a user's choice, not for setCurrentIndex, so selecting an entry from
    // code stores nothing. Choosing the current entry again does emit it and writes the same value
    // once more.
    QObject::connect(this, &QComboBox::activated, this, [this](int index) {
        if (m_reloading) return;
        const QVariant family = itemData(index);
        // An entry without data is the desktop's font and becomes a preference with no family; the
        // others carry their family name as data.
        m_binding.set(EditorFontPreference{family.isNull() ? std::nullopt : std::optional<std::string>(family.toString().toStdString())});
    });
}

QString MonospacedFamilyPicker::systemTitle()
{
    // The family the desktop's fixed font resolves to: the font's own
    // name may be an alias ("monospace") that names no family.
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
}

// Rebuilds the whole list and takes the selection from the binding rather than from the old index,
// since an index may mean another family after the rebuild.
void MonospacedFamilyPicker::reload()
{
    m_reloading = true;
    clear();
    const QString system = systemTitle();
    // The empty QVariant is what marks this entry as the system choice when it is activated.
    addItem(system, QVariant());
    // The separator takes an index of its own, so the families start at index 2.
    insertSeparator(1);
    // The desktop's own family is the first entry already: listed again it
    // would be two entries of one title.
    std::vector<std::string> families;
    for (const std::string &family : MonospacedFamilies::shared().families())
        if (QString::fromStdString(family) != system) families.push_back(family);
    std::sort(families.begin(), families.end(), [](const std::string &a, const std::string &b) { return localizedStandardCompare(a, b) < 0; });
    for (const std::string &family : families) addItem(QString::fromStdString(family), QString::fromStdString(family));
    const EditorFontPreference chosen = m_binding.get();
    // findData gives -1 for a family not in the list, as when the stored family is the desktop's
    // own and was left out above; max(0, -1) then selects the first entry, which bears that title.
    setCurrentIndex(chosen.family ? std::max(0, findData(QString::fromStdString(*chosen.family))) : 0);
    m_reloading = false;
}

void MonospacedFamilyPicker::showEvent(QShowEvent *event)
{
    QComboBox::showEvent(event);
    MonospacedFamilies::shared().rescan();
}

// The appearance picker.

namespace {

QColor rgb(double r, double g, double b, double alpha = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(alpha)); }

// Paints one small window in the caller's coordinates and restores the painter's state at the end.
// With a title bar the body starts 9 lower and takes the stronger contrast, 0.15 grey in dark
// against 0.3 for the window without one.
void paintMockWindow(QPainter &painter, QRectF frame, bool dark, bool titleBar, double opacity)
{
    painter.save();
    painter.setOpacity(opacity);
    QPainterPath clip;
    clip.addRoundedRect(frame, 3.5, 3.5);
    // Shadow first, under the clipped body.
    painter.fillPath(clip.translated(0, 1), QColor(0, 0, 0, int((dark ? 0.45 : 0.22) * 255 * 0.6)));
    painter.setClipPath(clip);
    double top = frame.top();
    if (titleBar) {
        const QRectF bar(frame.left(), top, frame.width(), 9);
        painter.fillRect(bar, dark ? rgb(0.26, 0.26, 0.26) : rgb(0.94, 0.94, 0.94));
        const QColor dots[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
        // Each dot is 3.5 wide with a gap of 2.5, so they start 4, 10 and 16 from the left edge.
        double x = frame.left() + 4;
        for (const QColor &dot : dots) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(dot);
            painter.drawEllipse(QRectF(x, bar.center().y() - 1.75, 3.5, 3.5));
            x += 3.5 + 2.5;
        }
        top += 9;
    }
    const QColor body = titleBar ? (dark ? rgb(0.15, 0.15, 0.15) : Qt::white) : (dark ? rgb(0.3, 0.3, 0.3) : rgb(0.97, 0.97, 0.97));
    painter.fillRect(QRectF(frame.left(), top, frame.width(), frame.bottom() - top), body);
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, int(0.18 * 255)) : QColor(0, 0, 0, int(0.12 * 255)), 0.5));
    painter.drawPath(clip);
    painter.restore();
}

// Assistive technology meets each picture as one button, named after its
// preference, selected while it is the choice; pressing it chooses it.
class ThumbnailAccessible final : public QAccessibleWidget {
public:
    explicit ThumbnailAccessible(AppearanceThumbnail *thumbnail) : QAccessibleWidget(thumbnail, QAccessible::Button) {}
    QAccessible::State state() const override
    {
        // Starting from the base state keeps what Qt reports for the widget itself, such as focus
        // and being disabled; only the selection flags are added.
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<const AppearanceThumbnail *>(widget())->ringed();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // click() emits the same clicked signal as the mouse, so the picker stores the choice and
        // moves the ring by its usual path.
        if (name == pressAction()) static_cast<AppearanceThumbnail *>(widget())->click();
    }
};

void installThumbnailAccessibility()
{
    // A static local is initialised once, so the factory is registered with the first thumbnail
    // and later calls do nothing.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString &className, QObject *object) -> QAccessibleInterface * {
            auto *thumbnail = accessibleViewOf<AppearanceThumbnail>(className, object);
            // A null result lets Qt go on to its other ways of finding an interface, which other
            // kinds of widget depend on.
            return thumbnail ? new ThumbnailAccessible(thumbnail) : nullptr;
        });
        return true;
    }();
    (void)installed;
}

} // namespace

AppearanceThumbnail::AppearanceThumbnail(AppearancePreference preference, QWidget *parent)
    : QAbstractButton(parent), m_preference(preference)
{
    // The picture is 78 × 50; the 3 added on each side leave room for the ring, which reaches 2.5
    // beyond it.
    setFixedSize(78 + 6, 50 + 6);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Comes before the thumbnail can be asked for its interface, because Qt keeps the first one it
    // makes for an object.
    installThumbnailAccessibility();
    setAccessibleName(AppearancePicker::label(preference));
    // The length is passed along with the data, so the raw value need not end in a null character.
    setObjectName(QStringLiteral("appearance-") + QString::fromLatin1(rawValue(preference).data(), qsizetype(rawValue(preference).size())));
}

void AppearanceThumbnail::setRinged(bool ringed)
{
    // The picker calls this on every thumbnail at each refresh; leaving early when nothing changed
    // limits repaints and announcements to those that gained or lost the ring.
    if (!storeIfChanged(m_ringed, ringed)) return;
    update();
    QAccessible::State changed;
    // The flag tells which state changed, not its new value. Listeners read the value back through
    // state(), so m_ringed has to be stored before the event goes out.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize AppearanceThumbnail::sizeHint() const { return QSize(84, 56); }

// Works in a space of 78 × 50 from the origin; the caller translates the painter to place it.
void AppearanceThumbnail::paintScene(QPainter &painter, bool dark)
{
    const QRectF scene(0, 0, 78, 50);
    QLinearGradient backdrop(scene.topLeft(), scene.bottomRight());
    backdrop.setColorAt(0, dark ? rgb(0.21, 0.18, 0.36) : rgb(0.82, 0.87, 0.96));
    backdrop.setColorAt(1, dark ? rgb(0.06, 0.05, 0.12) : rgb(0.53, 0.63, 0.85));
    painter.fillRect(scene, backdrop);
    QRadialGradient glow(QPointF(0.28 * 78, 0.15 * 50), 54.6);
    glow.setColorAt(0, dark ? rgb(0.45, 0.34, 0.72, 0.55) : rgb(1, 1, 1, 0.5));
    glow.setColorAt(1, Qt::transparent);
    painter.fillRect(scene, glow);
    const QPointF centre = scene.center();
    // With the centre at (39, 25), this window starts at (34.5, 5.5) and the next at (8, 17.5).
    // The second is drawn later and so overlaps the first.
    paintMockWindow(painter, QRectF(centre.x() - 37 / 2.0 + 14, centre.y() - 23 / 2.0 - 8, 37, 23), dark, false, 0.9);
    paintMockWindow(painter, QRectF(centre.x() - 44 / 2.0 - 9, centre.y() - 27 / 2.0 + 6, 44, 27), dark, true, 1);
}

void AppearanceThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(3, 3, 78, 50);
    QPainterPath clip;
    clip.addRoundedRect(frame, 6, 6);
    painter.save();
    painter.setClipPath(clip);
    // Puts the scene's origin at (3, 3), inside the margin kept for the ring.
    painter.translate(frame.topLeft());
    if (m_preference == AppearancePreference::system) {
        // The left half of the light scene beside the left half of the dark.
        painter.save();
        painter.setClipRect(QRectF(0, 0, 39, 50), Qt::IntersectClip);
        paintScene(painter, false);
        painter.restore();
        painter.save();
        // Set before the translation, while coordinates still count from the picture's left edge;
        // after it the same rectangle would start at 78, past the right edge.
        painter.setClipRect(QRectF(39, 0, 39, 50), Qt::IntersectClip);
        painter.translate(39, 0);
        paintScene(painter, true);
        painter.restore();
    } else {
        paintScene(painter, m_preference == AppearancePreference::dark);
    }
    painter.restore();
    painter.setPen(QPen(QColor(0, 0, 0, int(0.15 * 255)), 0.5));
    painter.drawPath(clip);
    if (m_ringed || hasFocus()) {
        // The ring reaches 2.5 points beyond the picture, stroked inside
        // that edge; keyboard focus alone shows a thinner one.
        const double width = m_ringed ? 3 : 1.5;
        // A stroke is centred on its path, so half the width is taken off the reach. At width 3
        // the path lies 1 outside the picture and the stroke covers 0.5 inside to 2.5 outside; at
        // 1.5 it lies 1.75 outside and covers 1 to 2.5.
        const double inset = 2.5 - width / 2;
        painter.setPen(QPen(palette().color(QPalette::Highlight), width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(frame).adjusted(-inset, -inset, inset, inset), 8.5, 8.5);
    }
    if (m_ringed && hasFocus()) {
        // The chosen one holding the keyboard too: a second ring inside the
        // picture, so Tab reaching it shows.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        // This stroke covers 1 to 2.5 inside the picture, which leaves a gap of 0.5 to the outer
        // ring's inner edge.
        painter.drawRoundedRect(QRectF(frame).adjusted(1.75, 1.75, -1.75, -1.75), 4.5, 4.5);
    }
}

QString AppearancePicker::label(AppearancePreference preference)
{
    switch (preference) {
    case AppearancePreference::system: return QStringLiteral("System");
    case AppearancePreference::light: return QStringLiteral("Light");
    case AppearancePreference::dark: return QStringLiteral("Dark");
    }
    // Reached only by a value that is none of the enumerators, which gets an empty label.
    return {};
}

AppearancePicker::AppearancePicker(std::function<AppearancePreference()> get, std::function<void(AppearancePreference)> set, QWidget *parent)
    : QWidget(parent), m_get(std::move(get))
{
    setObjectName(QStringLiteral("appearancePicker"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    for (size_t i = 0; i < allAppearancePreferences.size(); ++i) {
        const AppearancePreference preference = allAppearancePreferences[i];
        auto *item = new QWidget(this);
        auto *column = new QVBoxLayout(item);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        auto *thumbnail = new AppearanceThumbnail(preference, item);
        // The handler holds its own copy of set. Refreshing afterwards shows what get returns, so
        // if set did not take the choice over, the ring stays where it was.
        QObject::connect(thumbnail, &QAbstractButton::clicked, this, [this, set, preference] {
            set(preference);
            refresh();
        });
        column->addWidget(thumbnail, 0, Qt::AlignHCenter);
        auto *name = new QLabel(label(preference), item);
        QFont small = name->font();
        small.setPixelSize(11);
        name->setFont(small);
        column->addWidget(name, 0, Qt::AlignHCenter);
        row->addWidget(item, 0, Qt::AlignTop);
        // Slots follow the order of allAppearancePreferences, while button() indexes by the
        // enumerator's value. The two orders must agree, and the list may not outgrow the three
        // slots.
        m_buttons[i] = thumbnail;
        m_labels[i] = name;
    }
    refresh();
}

QAbstractButton *AppearancePicker::button(AppearancePreference preference) const { return m_buttons[size_t(preference)]; }

// Nothing in this class watches the preference, so whoever changes it by another way than a click
// has to call this.
void AppearancePicker::refresh()
{
    const AppearancePreference chosen = m_get();
    for (size_t i = 0; i < 3; ++i) {
        const bool selected = allAppearancePreferences[i] == chosen;
        // The cast holds because the constructor puts nothing but thumbnails into m_buttons.
        static_cast<AppearanceThumbnail *>(m_buttons[i])->setRinged(selected);
        m_labels[i]->setForegroundRole(selected ? QPalette::WindowText : QPalette::PlaceholderText);
    }
}

// The theme preview.

namespace {

enum class Role { comment, keyword, string, number, type, function, property, variable, punctuation, interpolation, plain };

// A run of text in one colour. Tokens are drawn end to end, so the spaces between words have to be
// part of their text.
struct Token {
    const char *text;
    Role role;
};

// Built at the first call and shared by all previews. sizeHint counts on four lines, so a line
// added here needs a change there.
const std::vector<std::vector<Token>> &sample()
{
    using enum Role;
    static const std::vector<std::vector<Token>> lines{
        {{"// syntax colors", comment}},
        {{"func ", keyword}, {"greet", function}, {"(", punctuation}, {"_ ", punctuation}, {"name", variable}, {": ", punctuation},
         {"String", type}, {", ", punctuation}, {"times", variable}, {": ", punctuation}, {"Int", type}, {" = ", punctuation},
         {"3", number}, {") {", punctuation}},
        {{"    ", plain}, {"view", variable}, {".", punctuation}, {"title", property}, {" = ", punctuation}, {"\"hi, ", string},
         {"\\(", interpolation}, {"name", variable}, {")", interpolation}, {"\"", string}},
        {{"}", punctuation}},
    };
    return lines;
}

} // namespace

// Both functions are called again whenever the preview paints, so a new theme or font shows at the
// next update. The font function may be empty; the theme function must be callable.
SyntaxThemePreview::SyntaxThemePreview(std::function<SyntaxTheme()> theme, bool dark, std::function<EditorFontPreference()> font, QWidget *parent)
    : QWidget(parent), m_theme(std::move(theme)), m_dark(dark), m_font(std::move(font))
{
    setObjectName(dark ? QStringLiteral("darkThemePreview") : QStringLiteral("lightThemePreview"));
    setAccessibleName(QStringLiteral("Theme preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont SyntaxThemePreview::sampleFont() const
{
    const EditorFontPreference preference = m_font ? m_font() : EditorFontPreference{};
    QFont font = preference.font(9);
    // The pixel size replaces the size asked for just before, so the preference decides the family
    // but not how large the sample is.
    font.setPixelSize(12);
    return font;
}

QSize SyntaxThemePreview::sizeHint() const
{
    const QFontMetricsF metrics(sampleFont());
    // Four lines with 2 between them and 8 above and below; the -2 takes off the gap after the
    // last line. A font height of 14 gives 4 * 16 - 2 + 16 = 78.
    return QSize(320, int(std::ceil(4 * (metrics.height() + 2) - 2 + 16)));
}

void SyntaxThemePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of a quarter keeps the whole 0.5 wide outline inside the widget, where it would
    // otherwise be cut in half.
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath card;
    card.addRoundedRect(bounds, 6, 6);
    painter.fillPath(card, EditorPalette::background(m_dark));
    painter.setPen(QPen(m_dark ? QColor(255, 255, 255, int(0.14 * 255)) : QColor(0, 0, 0, int(0.12 * 255)), 0.5));
    painter.drawPath(card);

    const SyntaxTheme theme = m_theme();
    const SyntaxTheme inForce = SyntaxTheme::current(m_dark);
    // Plain text takes its colour from the theme in force for this appearance, not from the
    // previewed one, with a fixed colour where that theme names none.
    const uint32_t plain = inForce.foreground.value_or(m_dark ? 0xABB2BF : 0x000000);
    const auto colour = [&](Role role) -> uint32_t {
        switch (role) {
        case Role::comment: return theme.comment;
        case Role::keyword: return theme.keyword;
        case Role::string: return theme.string;
        case Role::number: return theme.number;
        case Role::type: return theme.type;
        case Role::function: return theme.function;
        case Role::property: return theme.property;
        case Role::variable: return theme.variable;
        case Role::punctuation: return theme.punctuation;
        case Role::interpolation: return theme.interpolation;
        case Role::plain: return plain;
        }
        return plain;
    };
    const QFont font = sampleFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // drawText places text by its baseline, so the ascent is added to the top margin of 8.
    double y = 8 + metrics.ascent();
    for (const std::vector<Token> &line : sample()) {
        double x = 10;
        for (const Token &token : line) {
            const QString text = QString::fromUtf8(token.text);
            const uint32_t value = colour(token.role);
            // Colours are packed as 0xRRGGBB: 0xABB2BF comes apart into 171, 178 and 191.
            painter.setPen(QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF));
            painter.drawText(QPointF(x, y), text);
            x += metrics.horizontalAdvance(text);
        }
        y += metrics.height() + 2;
    }
}

} // namespace tamb
