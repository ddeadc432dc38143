/*
 * Builds and runs a dialog that edits one permission entry held in m_subject.
 * permissionEditorStart turns the subject into a starting text, kind and scope; from then on the
 * text lives in the line edit, while m_kind and m_scope follow the buttons and the menu. A change
 * of text or kind goes through refresh, which sets the wording and whether Save is enabled; a
 * change of scope touches neither. submit puts the three values together, closes the dialog and
 * then calls the owner's callback.
 */
#include "assistant/config/view/PermissionEditor.h"

#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// A string_view need not end in a null byte, so the length is passed along with the pointer.
QString editorText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

PermissionEditor::PermissionEditor(PermissionSubject subject, std::function<void(const PermissionEditResult &)> commit, QWidget *parent)
    : QDialog(parent), m_subject(std::move(subject)), m_commit(std::move(commit))
{
    // Kind and scope must be set before the widgets are built, because the loops below compare
    // each button and menu entry with them to find the one to preselect.
    const PermissionEditResult start = permissionEditorStart(m_subject);
    m_kind = start.kind;
    m_scope = start.scope;
    setWindowModality(Qt::WindowModal);
    setWindowTitle(m_subject.isNew() ? QStringLiteral("New Permission") : QStringLiteral("Edit Permission"));
    // The layout keeps a margin of 20 on the left and on the right, so a width of 420 leaves 380
    // for the content.
    setFixedWidth(380 + 40);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *title = new QLabel(windowTitle(), this);
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPixelSize(13);
    title->setFont(headline);
    column->addWidget(title);

    m_field = new QLineEdit(editorText(start.text), this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_field->setFont(mono);
    m_field->setAccessibleName(QStringLiteral("Permission"));
    column->addWidget(m_field);

    auto *kinds = new QHBoxLayout;
    kinds->setSpacing(0);
    m_kinds = new QButtonGroup(this);
    m_kinds->setExclusive(true);
    for (const PermissionEditKind &kind : PermissionEditKind::all()) {
        auto *button = new QToolButton(this);
        button->setText(editorText(kind.label()));
        // The id doubles as the object name, which is what kindButton searches by; the label is
        // only for show.
        button->setObjectName(editorText(kind.id()));
        button->setCheckable(true);
        button->setChecked(kind == m_kind);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The lambda holds its own copy of the kind, as the loop's reference is gone by the time
        // of a click. clicked is not emitted by setChecked, so the preselection above and the one
        // in setKind do not come back here.
        connect(button, &QToolButton::clicked, this, [this, kind] { setKind(kind); });
        m_kinds->addButton(button);
        kinds->addWidget(button);
    }
    column->addLayout(kinds);

    m_scopes = new QComboBox(this);
    m_scopes->setAccessibleName(QStringLiteral("Scope"));
    for (PermissionRule::Source scope : permissionEditorScopes()) {
        // The scope travels as an int in the item's data and is cast back when the user picks the
        // entry, so the order of the menu may change freely.
        m_scopes->addItem(editorText(scopeLabel(scope)), int(scope));
        if (scope == m_scope) m_scopes->setCurrentIndex(m_scopes->count() - 1);
    }
    // A read-only rule keeps its own scope, which the menu does not offer.
    if (!isEditable(m_scope)) m_scopes->setCurrentIndex(-1);
    // activated fires on the user's choice only, not on setCurrentIndex. Showing no entry for a
    // read-only scope therefore leaves m_scope as it was, and submit still reports that scope.
    connect(m_scopes, &QComboBox::activated, this, [this](int index) {
        m_scope = PermissionRule::Source(m_scopes->itemData(index).toInt());
    });
    column->addWidget(m_scopes);

    m_hint = new QLabel(this);
    QFont small = m_hint->font();
    small.setPixelSize(11);
    m_hint->setFont(small);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default unless told otherwise: with focus, Cancel would
    // become the button that Return presses. Turned off, Save stays the default.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(m_subject.isNew() ? QStringLiteral("Add") : QStringLiteral("Save"), this);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &PermissionEditor::submit);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // The starting text was set before this connection, so it raised no refresh; the call below
    // does the first one. It has to come last, since refresh uses the hint and the Save button.
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    refresh();
}

PermissionEditor::~PermissionEditor() = default;

QAbstractButton *PermissionEditor::kindButton(const PermissionEditKind &kind) const
{
    // Gives null when no button carries the kind's id, so callers must test the result.
    for (QAbstractButton *button : m_kinds->buttons())
        if (button->objectName() == editorText(kind.id())) return button;
    return nullptr;
}

bool PermissionEditor::canSave() const
{
    return permissionCanSave(m_field->text().toStdString(), m_kind);
}

void PermissionEditor::submit()
{
    // Callers can reach submit without going through the button, so its enabled state is not
    // enough and the text is checked again.
    if (!canSave()) return;
    const std::string text = m_field->text().toStdString();
    // Blanks around the text are dropped here and not in the field: "  Read" is handed on as
    // "Read".
    PermissionEditResult result{std::string(trimmed(text, WhiteSpace::SpacesAndTabs)), m_kind, m_scope};
    // Closed before the owner hears, so that its reload finds no editor.
    accept();
    if (m_commit) m_commit(result);
}

void PermissionEditor::setKind(const PermissionEditKind &kind)
{
    m_kind = kind;
    // After a click the button is checked already and this changes nothing; the group unchecks the
    // others.
    if (QAbstractButton *button = kindButton(kind)) button->setChecked(true);
    refresh();
}

void PermissionEditor::refresh()
{
    const bool folder = m_kind.isFolder();
    m_field->setPlaceholderText(folder ? QStringLiteral("/path/to/folder") : QStringLiteral("Bash(git *)"));
    m_hint->setText(folder ? QStringLiteral("A folder the agent may reach outside this project.")
                           : QStringLiteral("A tool, optionally narrowed: Bash(git *), Read(//tmp/**), WebSearch."));
    // Return runs Save only while it is enabled: a disabled default
    // button swallows nothing and commits nothing.
    m_save->setEnabled(canSave());
}

void PermissionEditor::showEvent(QShowEvent *event)
{
    // The context object cancels the timer if the dialog is destroyed before the event loop runs
    // it.
    QDialog::showEvent(event);
    // After the sheet is on screen.
    QTimer::singleShot(0, this, [this] { m_field->setFocus(Qt::OtherFocusReason); });
}

} // namespace tamb
