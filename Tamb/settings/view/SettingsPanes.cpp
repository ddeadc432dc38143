/*
 * Builds the settings panes as forms of grouped controls, one function per pane, with
 * makeSettingsPane() choosing among them. There is no apply step: a control stores its preference
 * as soon as the user changes it, and followKey() refreshes the control when the key changes
 * elsewhere, so two places showing the same preference agree. The callbacks hold the defaults
 * store and the settings model by reference, so both must outlive the widgets. The services must
 * bring a store, which is dereferenced unchecked, while their content and install functions may be
 * unset.
 */
#include "settings/view/SettingsPanes.h"
#include "foundation/view/PlainText.h"

#include "foundation/DefaultsStore.h"
#include "foundation/SettingsDefaults.h"
#include "look/palette/SyntaxTheme.h"
#include "settings/view/SettingsPickers.h"
#include "settings/view/SettingsRows.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tamb {

namespace {

// A pop-up whose entries each store one string under `key`.
QComboBox *boundChoice(DefaultsStore &defaults, std::string key, std::string fallback,
                       const std::vector<std::pair<QString, QString>> &entries, QWidget *parent,
                       std::function<void()> afterChange = {})
{
    // The key doubles as the object name, so each pop-up can be found by the preference it edits.
    auto *choice = new QComboBox(parent);
    choice->setObjectName(QString::fromStdString(key));
    choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto &[title, value] : entries) choice->addItem(title, value);
    // A missing key shows the fallback. A stored value that matches no entry makes findData()
    // return -1, which leaves the pop-up blank and the stored value as it was. The key and
    // fallback are captured by copy because the closure outlives this call.
    const auto show = [choice, &defaults, key, fallback] {
        choice->setCurrentIndex(choice->findData(QString::fromStdString(defaults.string(key).value_or(fallback))));
    };
    show();
    // activated fires only for a choice the user makes, so the setCurrentIndex() in show never
    // writes back to the store.
    QObject::connect(choice, &QComboBox::activated, choice, [choice, &defaults, key, afterChange](int index) {
        defaults.setString(key, choice->itemData(index).toString().toStdString());
        // Runs after the value is stored, so a callback that reads the store sees the new choice.
        if (afterChange) afterChange();
    });
    followKey(choice, defaults, key, show);
    return choice;
}

// The pop-up of monospaced families for the font preference at `key`,
// named for it, that shows a choice made elsewhere.
MonospacedFamilyPicker *fontPicker(DefaultsStore &defaults, const char *key)
{
    // Made without a parent: the caller has to put it in a layout, whose widget then owns it.
    auto *font = new MonospacedFamilyPicker(fontPreferenceBinding(defaults, key));
    font->setObjectName(QString::fromLatin1(key));
    followKey(font, defaults, key, [font] { font->reload(); });
    return font;
}

} // namespace

QWidget *makeEditorSettingsView(const SettingsPaneServices &services, QWidget *parent)
{
    DefaultsStore &defaults = *services.defaults;
    SettingsForm form = settingsForm(QStringLiteral("editorSettings"), parent);
    // With no name given, findChild() returns the first child widget it meets, which is taken as
    // the content the groups are parented to. The panes all rely on this, so a widget that came
    // before the content in the form would become the groups' parent instead.
    QWidget *content = form.widget->findChild<QWidget *>();

    SettingsGroup commandLine = settingsGroup(QStringLiteral("Command Line"), content);
    auto *install = new QPushButton(QStringLiteral("Install \u2018tamb\u2019 Command in PATH\u2026"));
    install->setObjectName(QStringLiteral("installShellCommand"));
    // Keeps the button no wider than its text needs instead of stretching across the row.
    install->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Without an install function the button stays visible but cannot be pressed.
    install->setEnabled(bool(services.installShellCommand));
    // The function is captured by copy, since the services are only a reference that need not last
    // until the click.
    QObject::connect(install, &QPushButton::clicked, install, [install, run = services.installShellCommand] {
        if (!run) return;
        const std::string outcome = run();
        // An empty outcome means there is nothing to tell, and no alert appears.
        if (outcome.empty()) return;
        // The outcome over the settings, which wait behind it; its OK
        // gives the keyboard back to the button.
        auto *alert = new QMessageBox(QMessageBox::Information, QStringLiteral("Tamb"), QString(), QMessageBox::Ok, install->window());
        // Left to itself a message box guesses whether its text is plain or rich, and an outcome
        // with something like a tag in it could be drawn as markup. So the constructor gets an
        // empty text and this helper sets it.
        setPlainAlertText(alert, QString::fromStdString(outcome));
        alert->setObjectName(QStringLiteral("installShellCommandOutcome"));
        // open() returns at once and no one keeps the pointer, so the alert has to delete itself
        // when closed.
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The button is the connection's context: if the settings go before the alert is answered,
        // the handler is not called on a deleted button.
        QObject::connect(alert, &QDialog::finished, install, [install] {
            install->window()->activateWindow();
            install->setFocus(Qt::OtherFocusReason);
        });
        // Opens the alert modal to its window without a nested event loop, as exec() would run.
        // The click handler ends here, so everything the alert needs is set up above.
        alert->open();
    });
    commandLine.add(settingsRow(install, QStringLiteral("Adds a tamb command that opens files and folders from your terminal. Set $EDITOR to \u201ctamb -w\u201d to use Tamb as your editor.")));
    form.column->addWidget(commandLine.widget);

    SettingsGroup editing = settingsGroup(QStringLiteral("Editing"), content);
    editing.add(boundToggle(QStringLiteral("Auto Close Brackets"), defaults, "autoCloseBrackets", true, nullptr));
    editing.add(boundToggle(QStringLiteral("Highlight Matching Brackets"), defaults, "bracketMatchingEnabled", true, nullptr));
    editing.add(settingsRow(boundToggle(QStringLiteral("Case-Preserving Replace"), defaults, "preserveCaseEnabled", false, nullptr),
                            QStringLiteral("Typing or replacing over a match reshapes the new text to the old one's case \u2014 camelCase, snake_case, ALL CAPS.")));
    // Stored as a number rather than a bool, which is why this box is wired by hand. Only exactly
    // 1 counts as on; 0, a missing key or any other number shows it off.
    auto *fast = new QCheckBox(QStringLiteral("Fast Cursor"));
    fast->setObjectName(QStringLiteral("textCaretSpeed"));
    const auto showFast = [fast, &defaults] {
        const bool on = defaults.integer("textCaretSpeed", 0) == 1;
        if (fast->isChecked() != on) fast->setChecked(on);
    };
    showFast();
    // Unlike a pop-up's activated, toggled also fires when code changes the box, so it writes only
    // if the stored state differs. Ticking the box stores 1; the followed change then finds it
    // already ticked and stops. When showFast unticks it for a stored 2, the 2 stays, as it
    // already counts as off.
    QObject::connect(fast, &QCheckBox::toggled, fast, [&defaults](bool on) {
        if ((defaults.integer("textCaretSpeed", 0) == 1) != on) defaults.setInteger("textCaretSpeed", on ? 1 : 0);
    });
    followKey(fast, defaults, "textCaretSpeed", showFast);
    editing.add(settingsRow(fast, QStringLiteral("A held arrow key repeats faster.")));
    form.column->addWidget(editing.widget);

    SettingsGroup saving = settingsGroup(QStringLiteral("Saving and Files"), content);
    saving.add(settingsRow(boundToggle(QStringLiteral("Format on Save"), defaults, "formatOnSave", true, nullptr),
                           QStringLiteral("Run the project's formatter (Prettier, ESLint, etc.) on Save.")));
    saving.add(settingsRow(boundToggle(QStringLiteral("Compact Folders"), defaults, "compactFolders", true, nullptr),
                           QStringLiteral("Collapse a chain of single-child folders into one file-tree row.")));
    form.column->addWidget(saving.widget);

    SettingsGroup sourceControl = settingsGroup(QStringLiteral("Source Control"), content);
    // The domain comes from a constant, so the caption changes along with it.
    sourceControl.add(settingsRow(boundToggle(QStringLiteral("Show Avatars"), defaults, "showAvatars", true, nullptr),
                                  QStringLiteral("Look up commit authors\u2019 pictures on ") + QString::fromLatin1(avatarServiceDomain) +
                                      QStringLiteral(" by a hash of their email address, or on GitHub for its no-reply addresses.")));
    form.column->addWidget(sourceControl.widget);

    SettingsGroup markdown = settingsGroup(QStringLiteral("Markdown"), content);
    auto *opens = new QComboBox;
    opens->setObjectName(QStringLiteral("markdownOpensInPreview"));
    // The position is what counts below: index 0 is the editor, index 1 the preview. Swapping
    // these two entries would reverse the preference.
    opens->addItem(QStringLiteral("Editor"), false);
    opens->addItem(QStringLiteral("Preview"), true);
    opens->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const auto showOpens = [opens, &defaults] { opens->setCurrentIndex(boolDefault(defaults, "markdownOpensInPreview", false) ? 1 : 0); };
    showOpens();
    // Listens to the user's choices only, so showOpens can set the index without storing it again.
    QObject::connect(opens, &QComboBox::activated, opens, [&defaults](int index) { defaults.setBool("markdownOpensInPreview", index == 1); });
    followKey(opens, defaults, "markdownOpensInPreview", showOpens);
    markdown.add(settingsRow(labelledLine(QStringLiteral("Open Files In"), opens),
                             QStringLiteral("Markdown files open this way. Switch one to the other and that file stays switched.")));
    form.column->addWidget(markdown.widget);
    // The stretch takes the spare height, so the groups stay together at the top of a tall window.
    form.column->addStretch(1);
    return form.widget;
}

QWidget *makeTerminalSettingsView(const SettingsPaneServices &services, QWidget *parent)
{
    DefaultsStore &defaults = *services.defaults;
    SettingsForm form = settingsForm(QStringLiteral("terminalSettings"), parent);
    QWidget *content = form.widget->findChild<QWidget *>();
    SettingsGroup group = settingsGroup(QString(), content);
    // The same kind of picker as the editor font's, but under a key of its own, so changing one
    // family leaves the other alone.
    group.add(settingsRow(labelledLine(QStringLiteral("Font"), fontPicker(defaults, "terminalFontName")), QStringLiteral("The size follows the editor\u2019s font size.")));
    group.add(settingsRow(boundToggle(QStringLiteral("Play Bell Sound"), defaults, "terminalAudibleBell", true, nullptr),
                          QStringLiteral("Ring the system alert sound when a program prints ^G.")));
    group.add(settingsRow(boundToggle(QStringLiteral("Show Notifications"), defaults, "terminalNotifications", true, nullptr),
                          QStringLiteral("Show a notification when a terminal asks for one, e.g. a long build reporting it's finished. The first one asks for permission.")));
    group.add(settingsRow(boundToggle(QStringLiteral("Use Alt as Meta Key"), defaults, "terminalOptionAsMeta", false, nullptr),
                          QStringLiteral("On, Alt with a letter sends a shell's M- binding (Alt+D \u2192 delete-word). Off, Alt types the character your keyboard puts there. Alt+\u2190/Alt+\u2192 jump by word either way.")));
    form.column->addWidget(group.widget);
    form.column->addStretch(1);
    return form.widget;
}

QWidget *makeAppearanceSettingsView(SettingsModel &model, const SettingsPaneServices &services, QWidget *parent)
{
    DefaultsStore &defaults = *services.defaults;
    SettingsForm form = settingsForm(QStringLiteral("appearanceSettings"), parent);
    QWidget *content = form.widget->findChild<QWidget *>();

    SettingsGroup first = settingsGroup(QString(), content);
    // Reads and writes through the model instead of the store, so a choice made here goes the same
    // way as any other change of appearance.
    auto *picker = new AppearancePicker([&model] { return model.appearance(); }, [&model](AppearancePreference p) { model.setAppearance(p); });
    first.add(labelledLine(QStringLiteral("Appearance"), picker));
    // Every assignment to the model stores the preference: a change made
    // elsewhere moves the ring too.
    followKey(picker, defaults, std::string(appearancePreferenceKey), [picker] { picker->refresh(); });
    // Only its getter is used, to give the theme previews the editor's font. The picker below
    // makes its own binding to the same key.
    const FontPreferenceBinding editorFont = fontPreferenceBinding(defaults, "editorFontName");
    first.add(settingsRow(labelledLine(QStringLiteral("Editor Font"), fontPicker(defaults, "editorFontName")),
                          QStringLiteral("The terminal keeps a family of its own, in Settings \u25b8 Terminal.")));
    form.column->addWidget(first.widget);

    SettingsGroup themes = settingsGroup(QStringLiteral("Theme"), content);
    // Light comes first, so its row stands above the dark one. Each pass has its own key, entries,
    // pop-up and preview.
    for (const bool dark : {false, true}) {
        std::vector<std::pair<QString, QString>> entries;
        for (const SyntaxTheme &theme : dark ? SyntaxTheme::darkThemes() : SyntaxTheme::lightThemes())
            entries.emplace_back(QString::fromStdString(theme.name), QString::fromStdString(theme.id));
        // The preview gets a function rather than a theme, so a plain update() is enough to make
        // it draw whatever is current.
        auto *preview = new SyntaxThemePreview([dark, &defaults] { return SyntaxTheme::current(dark, defaults); }, dark, editorFont.get);
        const std::string key(dark ? SyntaxTheme::darkDefaultsKey : SyntaxTheme::lightDefaultsKey);
        // The fallback has to be the id of a theme in the matching list. With nothing stored, the
        // light pop-up looks for "catppuccin-latte", and would show blank if no light theme had
        // that id.
        QComboBox *choice = boundChoice(defaults, key, dark ? "bluloco-dark" : "catppuccin-latte", entries, nullptr, [preview] { preview->update(); });
        // The callback above covers a choice made in this pop-up; this covers the key changing
        // from elsewhere.
        followKey(preview, defaults, key, [preview] { preview->update(); });
        // Another font can change the size the preview needs, so its geometry is worked out again
        // before the repaint. A new theme or accent colour changes only the colours and needs just
        // the repaint.
        followKey(preview, defaults, "editorFontName", [preview] { preview->updateGeometry(); preview->update(); });
        followKey(preview, defaults, "accentColorToken", [preview] { preview->update(); });
        auto *row = new QWidget;
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(labelledLine(dark ? QStringLiteral("Dark") : QStringLiteral("Light"), choice, row));
        // The preview was made before its row, because the pop-up's callback needed it. From here
        // the row owns it.
        preview->setParent(row);
        column->addWidget(preview);
        themes.add(row);
    }
    themes.rows->addWidget(new SettingsCaption(QStringLiteral("Each appearance keeps its own theme, so switching between light and dark switches theme with it."), content));
    form.column->addWidget(themes.widget);

    SettingsGroup diagnostics = settingsGroup(QStringLiteral("Diagnostics"), content);
    diagnostics.add(settingsRow(boundToggle(QStringLiteral("Show Frame Rate"), defaults, "showFrameMeter", false, nullptr),
                                QStringLiteral("A live readout in the title bar: how long each frame took, how many the display dropped, and the rate that works out to.")));
    form.column->addWidget(diagnostics.widget);
    form.column->addStretch(1);
    return form.widget;
}

QWidget *makeAssistantSettingsPane(const SettingsPaneServices &services, QWidget *parent)
{
    DefaultsStore &defaults = *services.defaults;
    SettingsForm form = settingsForm(QStringLiteral("assistantSettings"), parent);
    QWidget *content = form.widget->findChild<QWidget *>();
    // Both the content function and the widget it returns are optional. If either is missing, the
    // pane starts with the transcript group.
    if (services.assistantContent)
        if (QWidget *accounts = services.assistantContent(content)) {
            // Names the widget only if it has no name yet: one called "codexAccounts" would keep
            // that name, and an unnamed one becomes "assistantAccounts".
            accounts->setObjectName(accounts->objectName().isEmpty() ? QStringLiteral("assistantAccounts") : accounts->objectName());
            form.column->addWidget(accounts);
        }
    SettingsGroup transcript = settingsGroup(QStringLiteral("Transcript"), content);
    // Added before the width toggle, so the supplied rows stand above it in the same group.
    if (services.assistantTranscriptContent)
        if (QWidget *rows = services.assistantTranscriptContent(content)) transcript.add(rows);
    transcript.add(settingsRow(boundToggle(QStringLiteral("Full-Width Transcript"), defaults, "assistantFullWidthTranscript", false, nullptr),
                               QStringLiteral("Let the conversation fill the pane instead of stopping at a readable line length. A pane narrower than that reads the same either way.")));
    form.column->addWidget(transcript.widget);
    form.column->addStretch(1);
    return form.widget;
}

QWidget *makeSettingsPane(SettingsSection section, SettingsModel &model, const SettingsPaneServices &services, QWidget *parent)
{
    // Without a default case, the compiler can warn when a new section is not handled here. Each
    // call builds a new widget, and only the appearance pane needs the model.
    switch (section) {
    case SettingsSection::appearance: return makeAppearanceSettingsView(model, services, parent);
    case SettingsSection::editor: return makeEditorSettingsView(services, parent);
    case SettingsSection::terminal: return makeTerminalSettingsView(services, parent);
    case SettingsSection::assistant: return makeAssistantSettingsPane(services, parent);
    }
    // Reached only by a value that matches none of the cases; the caller then gets null instead of
    // a pane.
    return nullptr;
}

} // namespace tamb
