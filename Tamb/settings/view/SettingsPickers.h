#pragma once

#include "editor/fonts/EditorFonts.h"
#include "settings/AppearancePreference.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <functional>

class QPainter;
#include <string>

namespace tamb {

class DefaultsStore;
struct SyntaxTheme;

// A two-way binding of a stored font name to a font preference: reading
// maps "system", "" and an older short id through familyName, and a family
// that is not installed reads as the system font; writing stores the
// family, or "system".
struct FontPreferenceBinding {
    std::function<EditorFontPreference()> get;
    std::function<void(const EditorFontPreference &)> set;
};
FontPreferenceBinding fontPreferenceBinding(DefaultsStore &defaults, std::string key);

// The pop-up of monospaced families: the desktop's monospaced font first,
// then the other installed fixed-pitch families in the Finder's order (a
// family stored by name that is the desktop's shows as its first entry).
// Rescans the fonts when shown (once per process); stores nothing itself.
class MonospacedFamilyPicker final : public QComboBox {
public:
    MonospacedFamilyPicker(FontPreferenceBinding binding, QWidget *parent = nullptr);
    // The title of the system font's entry: the desktop's monospaced family.
    static QString systemTitle();
    void reload();

protected:
    void showEvent(QShowEvent *event) override;

private:
    FontPreferenceBinding m_binding;
    bool m_reloading = false;
    Connection m_families;
};

// Three miniature desktops, System, Light and Dark, the chosen one ringed
// in the accent; a click assigns its preference, also when already chosen.
class AppearancePicker final : public QWidget {
public:
    AppearancePicker(std::function<AppearancePreference()> get, std::function<void(AppearancePreference)> set, QWidget *parent = nullptr);
    QAbstractButton *button(AppearancePreference preference) const;
    void refresh();

    static QString label(AppearancePreference preference);

private:
    std::function<AppearancePreference()> m_get;
    QAbstractButton *m_buttons[3] = {};
    QLabel *m_labels[3] = {};
};

// One 78 × 50 picture of the desktop in light, dark or both halves.
class AppearanceThumbnail final : public QAbstractButton {
public:
    AppearanceThumbnail(AppearancePreference preference, QWidget *parent = nullptr);
    AppearancePreference preference() const { return m_preference; }
    void setRinged(bool ringed);
    bool ringed() const { return m_ringed; }
    QSize sizeHint() const override;
    // The scene alone, for one darkness, at 78 × 50.
    static void paintScene(QPainter &painter, bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppearancePreference m_preference;
    bool m_ringed = false;
};

// The four-line code sample of a theme on the editor's canvas of that
// appearance, in the editor font.
class SyntaxThemePreview final : public QWidget {
public:
    SyntaxThemePreview(std::function<SyntaxTheme()> theme, bool dark, std::function<EditorFontPreference()> font, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QFont sampleFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<SyntaxTheme()> m_theme;
    bool m_dark;
    std::function<EditorFontPreference()> m_font;
};

} // namespace tamb
