#pragma once

#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QVBoxLayout;

namespace tamb {

class DefaultsStore;

// The help text under a setting: Markdown, rendered once per text and
// process, in the 11-point secondary style, wrapping to the row's width.
class SettingsCaption final : public QLabel {
public:
    explicit SettingsCaption(const QString &text, QWidget *parent = nullptr);
    // The caption's rich text, from the process-wide cache (parsed on the
    // first use of a text; a text that fails to parse stays plain).
    static QString rendered(const QString &text);
    // How many captions have been parsed so far, and how many the cache
    // holds.
    static int parseCount();
    static size_t cacheSize();
};

// A control above its caption, 6 points apart, with no padding of its own.
QWidget *settingsRow(QWidget *control, const QString &caption, QWidget *parent = nullptr);
// A control with a label before it, as a form line ("Font", "Open Files In").
QWidget *labelledLine(const QString &label, QWidget *control, QWidget *parent = nullptr);

// A grouped section of a pane: its header (none when empty) over a framed
// box of rows; `rows` is where the rows go.
struct SettingsGroup {
    QWidget *widget = nullptr;
    QVBoxLayout *rows = nullptr;
    void add(QWidget *row);
};
SettingsGroup settingsGroup(const QString &header, QWidget *parent);

// A pane of grouped sections that scrolls; the groups go into `column`.
struct SettingsForm {
    QWidget *widget = nullptr;
    QVBoxLayout *column = nullptr;
};
SettingsForm settingsForm(const QString &objectName, QWidget *parent);

// Controls that write their key at once and follow a change made elsewhere.
QCheckBox *boundToggle(const QString &title, DefaultsStore &defaults, std::string key, bool fallback, QWidget *parent);
// Keeps `widget` in step with `key`: `refresh` runs on the main thread after
// every change of the key while the widget lives.
void followKey(QWidget *widget, DefaultsStore &defaults, std::string key, std::function<void()> refresh);

} // namespace tamb
