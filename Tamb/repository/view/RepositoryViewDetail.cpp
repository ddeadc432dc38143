/*
 * Builds the browser's right-hand column and keeps it in step with the repository state: a commit
 * header with a metadata grid, the commit's file list, a draggable divider, and the diff or a line
 * of text in its place. The state is the source: refreshHeader and refreshFiles copy it into the
 * widgets, refreshFiles goes on to refreshDetail, and that ends in layoutDetailSplit, which sets
 * the heights. Input goes the other way: a selected file, a step back or Escape is reported to the
 * state. The file list stands outside the column's layout and is placed by hand. buildDetailColumn
 * has to run before the refresh methods, which use its widgets unchecked.
 */
#include "repository/view/RepositoryView.h"
#include "repository/view/LineLimitedLabel.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/WhiteSpace.h"
#include "git/GitBranches.h"
#include "git/GitText.h"
#include "git/diff/view/DiffPaneView.h"
#include "git/pane/GitPaneState.h"
#include "git/pane/view/GitBranchNamingCell.h"
#include "git/view/AvatarView.h"
#include "git/GitBlame.h"
#include "git/GitLog.h"
#include "git/pane/view/GitChip.h"
#include "git/pane/view/GitChangesListView.h"
#include "git/pane/view/GitHistoryListView.h"
#include "repository/RepositoryColumns.h"
#include "repository/view/ColumnResizeHandle.h"
#include "foundation/view/MiddleCutLabel.h"
#include "repository/view/HashTextView.h"
#include "repository/view/RefChips.h"
#include "foundation/view/CursorClaim.h"
#include "look/fades/FadingBandEffect.h"
#include "foundation/view/PlainText.h"
#include "look/glyphs/SymbolImages.h"
#include "git/RepositoryWindowControl.h"
#include "repository/view/RepositoryColumnsView.h"
#include "sidebar/SidebarFoldHold.h"
#include "sidebar/view/SidebarFilterField.h"
#include "foundation/Clock.h"
#include "foundation/SettingsDefaults.h"
#include "look/lists/SidebarStyle.h"
#include "repository/view/RepositoryNavigatorOutlineView.h"
#include "git/diff/DiffBase.h"
#include "workspace/AppModel.h"
#include "workspace/EditorColumnSettings.h"
#include "look/palette/WindowCanvas.h"
#include "workspace-tools/FileNode.h"

namespace tamb {

using NavigatorItem = RepositoryView::NavigatorItem;

namespace {

// The files' share of the column as the user last dragged it. A stored 0, which is also the value
// read when nothing is stored, means no share was chosen.
constexpr std::string_view kDetailTopFractionKey = "repositoryDetailTopFraction";

} // namespace

// Makes the widgets once and wires their callbacks; the contents come later from the refresh
// methods. m_model and m_defaults must be set before the call, since the diff view is made from
// both. The widgets belong to the column through Qt's parent links, so the members that point to
// them own nothing.
QWidget *RepositoryView::buildDetailColumn()
{
    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("repositoryDetails"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(column);
    m_header->setObjectName(QStringLiteral("commitHeader"));
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(16, int(std::lround(commitHeaderTopInset(font()))), 16, 4);
    header->setSpacing(4);
    QFont small = font();
    small.setPointSizeF(12 * 0.75);
    m_detailsToggle = new QToolButton(m_header);
    m_detailsToggle->setText(QStringLiteral("Details"));
    m_detailsToggle->setCheckable(true);
    m_detailsToggle->setAutoRaise(true);
    // Restored before the toggled signal is connected further down: otherwise a saved open state
    // would call refreshHeader while the grid, the labels and the file list do not exist yet.
    m_detailsToggle->setChecked(appDefaults().boolean("repositoryShowsCommitMetadata", false));
    makeDisclosure(m_detailsToggle);
    header->addWidget(m_detailsToggle);

    m_grid = new QWidget(m_header);
    m_grid->setObjectName(QStringLiteral("commitMetadata"));
    // The grid's text is selectable: the I-beam over all of it, clicks
    // through to the labels.
    CursorClaim{Qt::IBeamCursor, false, {}}.apply(m_grid);
    auto *grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setColumnStretch(1, 1);
    header->addWidget(m_grid);

    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(8);
    // The summary takes at most two lines, the body at most six: a long
    // message leaves the commit's files and diff in sight.
    m_summary = new LineLimitedLabel(2, m_header);
    QFont summaryFont = font();
    summaryFont.setPointSizeF(14 * 0.75);
    summaryFont.setWeight(QFont::DemiBold);
    m_summary->setFont(summaryFont);
    m_count = new QLabel(m_header);
    summaryRow->addWidget(m_summary, 1);
    summaryRow->addSpacing(12);
    summaryRow->addWidget(m_count);
    header->addLayout(summaryRow);
    m_notes = new QLabel(m_header);
    m_notes->setObjectName(QStringLiteral("commitNotes"));
    // Markup of ours around escaped names only.
    m_notes->setTextFormat(Qt::RichText);
    header->addWidget(m_notes);
    m_body = new LineLimitedLabel(6, m_header);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(m_body);
    layout->addWidget(m_header);

    // Saves the choice for the next browser and shows or hides the grid. The metadata rows are not
    // made again for this, as refreshHeader rebuilds them only for another commit or avatar
    // setting.
    connect(m_detailsToggle, &QToolButton::toggled, this, [this](bool open) {
        appDefaults().setBool("repositoryShowsCommitMetadata", open);
        refreshHeader();
    });

    // The commit's files as the pane lists changes: no stage boxes, no
    // file actions; the selection shows the file's diff below. The list
    // reaches up behind the header, whose rows pass under it faint and
    // soft; the layout keeps the room below the header for it.
    m_filesRoom = new QWidget(column);
    m_filesRoom->setObjectName(QStringLiteral("repositoryFilesRoom"));
    m_filesRoom->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_filesRoom);
    // Not added to the layout, because it has to overlap the header. Its geometry comes from
    // layoutDetailSplit alone.
    m_files = new GitChangesListView(column);
    m_files->setObjectName(QStringLiteral("repositoryFiles"));
    m_files->setContentColumn(GitChangesListView::ContentColumn::Pill);
    // The scroller starts 4 points above the first row's room foot.
    m_files->setScrollerTop(-4);
    m_files->installEventFilter(this);
    m_files->stackUnder(m_header);
    m_filesFade = new FadingBandEffect;
    // The viewport takes ownership of the effect; m_filesFade is kept only to set new stops when
    // the header's height changes.
    m_files->viewport()->setGraphicsEffect(m_filesFade);
    m_header->installEventFilter(this);
    // The divider between the files and the diff: a drag keeps its share
    // of the column, a double-click goes back to the files' natural rows.
    m_detailColumn = column;
    column->installEventFilter(this);
    m_detailHandle = new ColumnResizeHandle(column);
    m_detailHandle->setObjectName(QStringLiteral("repositoryDetailHandle"));
    m_detailHandle->setHorizontal(true);
    // Hidden until layoutDetailSplit finds a commit with changes to divide from the diff.
    m_detailHandle->hide();
    // The distance is applied to m_detailTop, the height the last layout worked out.
    // layoutDetailSplit renews it after each stored drag, so the next distance starts from the new
    // height. When no fraction comes back, both the saved share and the layout stay as they are.
    m_detailHandle->onDrag = [this](double distance) {
        const std::optional<double> fraction =
            RepositoryDetailSplit::draggedFraction(m_detailTop, distance, m_detailColumn->height(), detailHeaderHeight());
        if (!fraction) return;
        appDefaults().setDouble(kDetailTopFractionKey, *fraction);
        layoutDetailSplit();
    };
    m_detailHandle->onReset = [this] {
        appDefaults().setDouble(kDetailTopFractionKey, 0);
        layoutDetailSplit();
    };
    std::weak_ptr<AppModel> weakModel = m_model;
    // refreshFiles fills the list and sets its selection under m_refreshing. Without this check a
    // selection made by that refresh would be written back to the state as if the user had chosen
    // it. An empty selection clears the state's file.
    m_files->onSelectionChange = [this](const std::optional<GitChange> &change) {
        if (m_refreshing) return;
        m_model->git().repository().selectFile(change ? std::optional(change->relPath) : std::nullopt);
    };
    m_files->onOpen = [](const GitChange &, bool) {};
    m_files->onStepIn = [this] { m_diff->setFocus(Qt::OtherFocusReason); };
    m_files->onStepBack = [weakModel] {
        if (auto model = weakModel.lock()) model->git().repository().focus(RepositoryState::Column::List);
    };
    m_files->onEscape = [weakModel] {
        if (auto model = weakModel.lock()) model->git().repository().closeWindow(true);
    };

    // The view draws the state's own detail tab, the same one whose diffSpec refreshDetail reads
    // to decide whether the diff is shown.
    m_diff = new DiffPaneView(m_model->diffPaneFace(), nullptr, m_model->git().repository().detailTab(), detailDiffSettings(), column);
    // A font, size or wrapping chosen anywhere (a key, a menu, Settings,
    // another window) reaches the diff at once, as it reaches the panes.
    m_settingsChanged = m_defaults->observeChanges([this, alive = std::weak_ptr<bool>(m_alive)](const std::string &key) {
        if (!EditorColumnSettings::readsKey(key)) return;
        runOnMain(
            [this, alive] {
                if (!alive.expired()) applyDetailDiffSettings();
            },
            true);
    });
    layout->addWidget(m_diff, 1);
    // Takes the diff's place with the same stretch. refreshDetail shows exactly one of the two, so
    // the one on view fills the room left above the button.
    m_noDiff = new QLabel(column);
    m_noDiff->setObjectName(QStringLiteral("repositoryDetailPlaceholder"));
    m_noDiff->setTextFormat(Qt::PlainText);
    m_noDiff->setAlignment(Qt::AlignCenter);
    m_noDiff->setWordWrap(true);
    m_noDiff->setContentsMargins(12, 0, 12, 0);
    m_noDiff->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont placeholder = m_noDiff->font();
    placeholder.setPointSizeF(17 * 0.75);
    m_noDiff->setFont(placeholder);
    m_noDiff->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_noDiff, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 6, 8, 6);
    buttons->addStretch(1);
    m_openInEditor = new QPushButton(QStringLiteral("Open in Editor"), column);
    m_openInEditor->setToolTip(QStringLiteral("Open this diff in a tab (Alt keeps the browser open)"));
    buttons->addWidget(m_openInEditor);
    layout->addLayout(buttons);
    std::weak_ptr<AppModel> weak = m_model;
    connect(m_openInEditor, &QPushButton::clicked, this, [weak] {
        // Alt is read when the click arrives, as the clicked signal carries no modifiers.
        if (auto model = weak.lock())
            model->git().openRepositoryDetailInEditor(QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
    });
    return column;
}

// Mixes two sources: font, size and wrapping come from m_defaults, the dark flag from this
// widget's present look. A change in either therefore has to come back through
// applyDetailDiffSettings.
DiffPaneView::Settings RepositoryView::detailDiffSettings() const
{
    const EditorColumnSettings editor = EditorColumnSettings::read(*m_defaults, forceBlameFlag());
    DiffPaneView::Settings settings;
    settings.dark = isDarkScheme(*this);
    settings.fontSize = editor.fontSize;
    settings.fontFamily = editor.fontFamily;
    settings.wraps = editor.wrapLines;
    return settings;
}

void RepositoryView::applyDetailDiffSettings()
{
    // A palette change can reach the view before buildDetailColumn has made the diff.
    if (m_diff) m_diff->setSettings(detailDiffSettings());
}

void RepositoryView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Light and Dark flip the application's palette: the diff takes the
    // new look as a diff tab does.
    if (event->type() == QEvent::PaletteChange) applyDetailDiffSettings();
}

// Edits the locale's format patterns first and formats the date last. With the pattern "dddd, MMMM
// d, yyyy" the weekday and its comma become a space, which trimming removes, leaving "MMMM d,
// yyyy". With "h:mm:ss AP t" the lone "t" and the space before it go.
QString RepositoryView::commitDateText(const QDateTime &when, const QLocale &locale)
{
    // The locale's long date without its weekday, its long time without a
    // zone name, and the offset from GMT in its short form.
    static const QRegularExpression weekday(QStringLiteral("\\s*dddd[,.]?\\s*"));
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString day = locale.dateFormat(QLocale::LongFormat);
    // Replaced by a space and not by nothing: a weekday between two other parts would otherwise
    // leave them run together.
    day.replace(weekday, QStringLiteral(" "));
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(zone);
    const int offset = when.offsetFromUtc();
    QString gmt = QStringLiteral("GMT");
    if (offset != 0) {
        // The sign is taken from the offset and the digits from its absolute value, so an offset
        // under an hour keeps its sign: -1800 seconds gives 30 minutes, 0 hours and "GMT-0:30".
        // 19800 seconds gives 330 minutes and "GMT+5:30"; 3600 gives "GMT+1", with no minutes.
        const int minutes = std::abs(offset) / 60;
        gmt += (offset < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(minutes / 60);
        if (minutes % 60) gmt += QStringLiteral(":") + QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    // The GMT part is joined on after formatting. Inside the pattern its "M" would be read as the
    // month.
    return locale.toString(when, day.trimmed() + QStringLiteral(" ") + time.trimmed()) + QStringLiteral(" ") + gmt;
}

// Nothing is escaped for HTML here, so the result has to be shown as plain text: in rich text the
// bracketed address could be taken for a tag.
QString RepositoryView::personLabel(const std::string &name, const std::string &email)
{
    // As the repository gives them, with their bidirectional controls
    // visible: one would reorder the line after it.
    if (email.empty()) return visibleBidiControls(QString::fromStdString(name));
    return visibleBidiControls(QString::fromStdString(name + " <" + email + ">"));
}

void RepositoryView::refreshHeader()
{
    const RepositoryState &state = m_model->git().repository();
    const std::optional<GitCommit> &commit = state.selectedCommit();
    m_header->setVisible(commit.has_value());
    // Without a commit the header is only hidden. Its rows and m_rowsOf stay, so coming back to
    // the same commit needs no rebuild.
    if (!commit) return;
    const bool open = m_detailsToggle->isChecked();
    m_detailsToggle->setAccessibleName(open ? QStringLiteral("Hide commit details") : QStringLiteral("Show commit details"));
    m_grid->setVisible(open);
    // The rows are made for each commit once: the commit's files coming in
    // (a search's first match is selected and its files read in the turn
    // that gives the list its rows) change the count and notes alone.
    const bool avatars = boolDefault(appDefaults(), "showAvatars", true);
    // The avatar setting counts as well as the commit, since switching it adds or removes pictures
    // in the rows of an unchanged commit. Whether the grid is open does not count: the rows are
    // made even while it is hidden.
    if (!(m_rowsOf && *m_rowsOf == *commit && m_rowsWithAvatars == avatars)) {
        rebuildMetadataRows(*commit);
        m_rowsOf = *commit;
        m_rowsWithAvatars = avatars;
    }
    m_summary->setFullText(commit->summary.empty() ? QStringLiteral("(no message)") : visibleBidiControls(QString::fromStdString(commit->summary)));
    const size_t count = state.files().files.size();
    // Loading goes before the count, so no number is shown while the files are being read. After
    // that 1 gives "1 file", 3 gives "3 files", and 0 leaves the label empty.
    m_count->setText(state.isLoadingFiles() ? QStringLiteral("Reading\u2026")
                     : count > 0            ? QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"))
                                            : QString());
    m_body->setFullText(visibleBidiControls(QString::fromStdString(commit->body)));
    m_body->setVisible(!commit->body.empty());

    // A merge is listed against its first parent; a followed file this
    // commit lacks is named.
    QStringList notes;
    const GitCommitFiles::Listing &files = state.files();
    if (files.isMerge)
        notes << QStringLiteral("<span style=\"color: rgba(255, 149, 0, 0.9)\">merge \u00B7 vs first parent %1</span>")
                     .arg(visibleBidiControls(QString::fromStdString(files.baseLabel)).toHtmlEscaped());
    // Only the last part of the path is named: in "src/git/a.cpp" the last slash is at 7, so the
    // text from 8 on, "a.cpp", is kept. Without a slash find_last_of gives npos, which wraps to 0
    // when 1 is added, and the whole path is kept.
    if (const std::optional<std::string> followed = state.followedPathMissing())
        notes << QStringLiteral("(%1 not in this commit)")
                     .arg(QString::fromStdString(visiblePath(followed->substr(followed->find_last_of('/') + 1))).toHtmlEscaped());
    // Non-breaking spaces, because rich text folds ordinary ones into a single space.
    m_notes->setText(notes.join(QStringLiteral("&nbsp;&nbsp;")));
    m_notes->setVisible(!notes.isEmpty());
}

// Reads the rows back from the grid's cells instead of from the commit, so it reports what was
// really built. It knows the kinds of cell that rebuildMetadataRows makes; a new kind there needs
// a case here, or its value comes out empty.
std::vector<std::string> RepositoryView::metadataRows() const
{
    std::vector<std::string> rows;
    auto *grid = static_cast<QGridLayout *>(m_grid->layout());
    for (int row = 0; row < grid->rowCount(); ++row) {
        QLayoutItem *title = grid->itemAtPosition(row, 0);
        QLayoutItem *shown = grid->itemAtPosition(row, 1);
        // A grid layout does not lower its row count when items are taken out. After a commit with
        // many rows, one with fewer leaves empty rows at the end, and these are passed over.
        if (!title || !shown) continue;
        QString text;
        // Hashes, refs and dates sit in the grid directly. A person's cell is a plain widget
        // around an avatar and a label, so the last case looks for the label among its children.
        if (auto *hash = dynamic_cast<HashTextView *>(shown->widget())) text = hash->toPlainText();
        else if (auto *chips = dynamic_cast<RefChips *>(shown->widget())) {
            QStringList labels;
            for (const std::string &each : chips->labels()) labels << QString::fromStdString(each);
            text = labels.join(QStringLiteral(", "));
        } else if (auto *label = dynamic_cast<MiddleCutLabel *>(shown->widget())) text = label->wholeText();
        else if (shown->widget())
            for (QLabel *each : shown->widget()->findChildren<QLabel *>())
                if (auto *label = dynamic_cast<MiddleCutLabel *>(each)) text = label->wholeText();
        // The cast relies on column 0 holding nothing but the QLabel titles made in
        // rebuildMetadataRows.
        rows.push_back(static_cast<QLabel *>(title->widget())->text().toStdString() + ": " + text.toStdString());
    }
    return rows;
}

// Empties the grid and fills it from the commit, top to bottom. Parts the commit lacks get no row
// at all: co-authors, author date, committer, parents and refs are optional, while the author, the
// committer date and the commit hash are always listed.
void RepositoryView::rebuildMetadataRows(const GitCommit &commit)
{
    auto *grid = static_cast<QGridLayout *>(m_grid->layout());
    // takeAt hands over the layout item, which is deleted here, and returns null once the grid is
    // empty, which ends the loop. The widgets themselves live until the event loop deletes them,
    // but metadataRows walks the layout and no longer meets them.
    while (QLayoutItem *item = grid->takeAt(0)) {
        if (QWidget *widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // Both point into the rows just given up for deletion, so they are cleared before new rows are
    // made.
    m_authorAvatar = nullptr;
    m_authorLabel = nullptr;
    const bool avatars = boolDefault(appDefaults(), "showAvatars", true);
    // The helpers below share this counter. label fills column 0 and leaves the counter alone;
    // value, person and hashRow fill column 1 and move it on. So each title must be followed by
    // exactly one value: a second title in a row would land in the same cell as the first.
    int row = 0;
    const auto label = [&](const QString &text) {
        auto *each = new QLabel(text, m_grid);
        each->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QPalette palette = each->palette();
        QColor colour = palette.color(QPalette::WindowText);
        colour.setAlphaF(0.42f);
        palette.setColor(QPalette::WindowText, colour);
        each->setPalette(palette);
        grid->addWidget(each, row, 0);
    };
    // Names and dates give way in their middle when the column is narrow.
    const auto value = [&](const QString &text) {
        auto *each = new MiddleCutLabel(m_grid);
        each->setWholeText(text);
        each->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(each, row++, 1);
        return each;
    };
    const auto person = [&](const QString &title, const std::string &name, const std::string &email) {
        label(title);
        auto *cell = new QWidget(m_grid);
        auto *line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        // Stays null when avatars are off, and so does m_authorAvatar then.
        AvatarView *avatar = nullptr;
        if (avatars) {
            avatar = new AvatarView(m_avatars, cell);
            avatar->setPerson({name, email});
            line->addWidget(avatar);
        }
        // Names and addresses are shown as typed: "<t@t>" is no markup.
        auto *text = new MiddleCutLabel(cell);
        text->setWholeText(personLabel(name, email));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(text, 1);
        grid->addWidget(cell, row++, 1);
        return std::pair(avatar, text);
    };
    // fromSecsSinceEpoch gives local time, so the date and its GMT offset are those of this
    // computer's zone and not of the place where the commit was made.
    const auto date = [](Date when) { return commitDateText(QDateTime::fromSecsSinceEpoch(qint64(when.unixTime())), QLocale()); };
    // Only the author's widgets are remembered. What person returns for co-authors and the
    // committer is dropped; the grid's widget owns those cells.
    std::tie(m_authorAvatar, m_authorLabel) = person(QStringLiteral("Author"), commit.author, commit.authorEmail);
    for (const GitPerson &coAuthor : commit.coAuthors) person(QStringLiteral("Co-author"), coAuthor.name, coAuthor.email);
    if (commit.authorDate) {
        label(QStringLiteral("Author Date"));
        value(date(*commit.authorDate));
    }
    if (!commit.committer.empty()) person(QStringLiteral("Committer"), commit.committer, commit.committerEmail);
    label(QStringLiteral("Committer Date"));
    value(date(commit.date));
    // Hashes: the short part under the pointer, a double-click copies
    // either form.
    const int shortLength = int(QString::fromStdString(commit.shortHash).size());
    const auto hashRow = [&](const QString &title, const std::string &hash) {
        label(title);
        auto *text = new HashTextView(m_grid);
        text->setHash(QString::fromStdString(hash), shortLength);
        grid->addWidget(text, row++, 1, Qt::AlignLeft | Qt::AlignVCenter);
    };
    hashRow(QStringLiteral("Commit Hash"), commit.hash);
    // A merge shows its first parent alone, the one its files are listed against.
    if (!commit.parents.empty()) hashRow(QStringLiteral("Parent Hash"), commit.parents.front());
    if (!commit.refs.empty()) {
        label(QStringLiteral("Refs"));
        auto *chips = new RefChips(m_grid);
        chips->setRefs(commit.refs);
        grid->addWidget(chips, row++, 1);
    }
    // Shown now rather than on the layout's next turn.
    for (int index = 0; index < grid->count(); ++index)
        if (QWidget *widget = grid->itemAt(index)->widget()) widget->show();
}

void RepositoryView::refreshFiles()
{
    const RepositoryState &state = m_model->git().repository();
    // Set while the list is filled and selected, so that onSelectionChange ignores what this
    // refresh causes. The path is applied after the rows, as it can only be found among rows that
    // exist. The flag is cleared before refreshDetail, which does not touch the list's selection.
    m_refreshing = true;
    GitChangesListView::Inputs inputs;
    inputs.changes = state.files().changes;
    inputs.showsStageControls = false;
    inputs.showsDirectory = true;
    if (const std::optional<GitCommit> &commit = state.selectedCommit()) inputs.base = DiffBase::commit(commit->hash).rawValue();
    m_files->apply(std::move(inputs));
    m_files->applySelectedPath(state.selectedFilePath());
    m_refreshing = false;
    refreshDetail();
}

void RepositoryView::refreshDetail()
{
    const RepositoryState &state = m_model->git().repository();
    // The tab's diffSpec alone decides between diff and placeholder, and whether the button can be
    // used. The facts below only choose the placeholder's words.
    const bool shown = state.detailTab()->diffSpec.has_value();
    m_diff->setVisible(shown);
    m_noDiff->setVisible(!shown);
    m_openInEditor->setEnabled(shown);
    DetailFacts facts;
    facts.scope = state.scope().kind;
    facts.scopeHasChanges = !state.shownChanges(m_model->gitPane()).empty();
    facts.failed = state.files().failed;
    facts.hasCommit = state.selectedCommit().has_value();
    facts.loading = state.isLoadingFiles();
    facts.filesEmpty = state.files().files.empty();
    // A selected path that is not among the commit's files leaves selectedIsBinary false.
    if (const std::optional<std::string> &path = state.selectedFilePath())
        for (const GitCommitFile &file : state.files().files)
            if (file.relPath == *path) facts.selectedIsBinary = file.isBinary;
    m_noDiff->setText(QString::fromStdString(detailPlaceholder(facts)));
    // Needed on each refresh, since another commit or file listing can bring the list and divider
    // in or take them away.
    layoutDetailSplit();
}

// The order of the tests matters. A failed read also may have no files, so failure is tested
// before "No changes". Loading is tested before it too: a listing still on its way would otherwise
// be announced as empty for a moment.
std::string RepositoryView::detailPlaceholder(const DetailFacts &facts)
{
    if (facts.scope != RepositoryScope::Kind::Ref) return facts.scopeHasChanges ? "Select a change" : "";
    if (facts.failed) return "Couldn\u2019t read this commit";
    if (!facts.hasCommit || facts.loading) return "";
    if (facts.filesEmpty) return "No changes";
    if (facts.selectedIsBinary) return "Binary file \u2014 no text to diff";
    return "Select a file";
}

double RepositoryView::detailHeaderHeight() const
{
    // Asks whether the header would show if the column did, so the height is right even before the
    // window is on screen, when isVisible would still be false.
    if (!m_header->isVisibleTo(m_detailColumn)) return 0;
    const int width = m_detailColumn->width();
    // The summary and body wrap, so the height depends on the width. The column's width can be
    // used as it is, because the column's layout has no margins.
    return m_header->hasHeightForWidth() ? m_header->heightForWidth(width) : m_header->sizeHint().height();
}

// Sets the spacer, the list, its fade and the divider from one height, measured from the column's
// top. If the header is 96 high and the top part comes to 240, the spacer gets 240 - 96 = 144, the
// list covers 0 to 240, and its first row starts at 106.
void RepositoryView::layoutDetailSplit()
{
    const RepositoryState &state = m_model->git().repository();
    // The files and a divider only for a commit that lists changes; else
    // the header sits over the diff.
    const bool split = state.scope().kind == RepositoryScope::Kind::Ref && state.selectedCommit() && !state.files().changes.empty();
    m_files->setVisible(split);
    m_filesRoom->setVisible(split);
    // Shown before it is placed: placeDetailHandle leaves a handle alone that is not visible.
    m_detailHandle->setVisible(split);
    if (!split) return;
    const double header = detailHeaderHeight();
    m_detailTop = RepositoryDetailSplit::topHeight(appDefaults().number(kDetailTopFractionKey, 0), state.files().changes.size(),
                                                   m_detailColumn->height(), header);
    const int headerHeight = int(std::lround(header));
    // At least one row stays in sight under the header, however small the saved share or the
    // column is.
    const int top = std::max(int(std::lround(m_detailTop)), headerHeight + int(RepositoryDetailSplit::rowHeight));
    // A new fixed height makes the column lay itself out again, so it is set only when it differs.
    // The minimum is compared as well, because the height alone could match by chance before any
    // limit was set.
    if (m_filesRoom->height() != top - headerHeight || m_filesRoom->minimumHeight() != top - headerHeight)
        m_filesRoom->setFixedHeight(top - headerHeight);
    // The list runs from the column's top, its first row 10 points under
    // the header.
    m_files->setTopRoom(headerHeight + 10);
    const QRect frame(0, 0, m_detailColumn->width(), top);
    if (m_files->geometry() != frame) m_files->setGeometry(frame);
    m_files->stackUnder(m_header);
    // After the geometry and the top room: the fade reads the list's margins and the divider reads
    // its lower edge.
    applyFilesFade(headerHeight);
    placeDetailHandle();
}

// The stops are fractions of the whole faded height. With a header of 90 the band is 100; with a
// top margin of -20, 20 points are hidden and the height is 120. The stops then fall at 0 and
// 20/120 (0.17) with 20 %, at 112/120 (0.93) with 50 %, and at 1 with full opacity, and the blur's
// ramp is 14 points.
void RepositoryView::applyFilesFade(int header)
{
    // Under the header and the 10 points below it the rows keep 20 % of
    // their opacity at the top, 50 % at 8 points above the band's foot,
    // and all of it below; they soften towards the foot. The list's
    // viewport reaches up out of sight by what its room rows hide, so the
    // band starts that far above the list's top.
    const double band = header + 10;
    // The margin is negative where the viewport reaches above the list, so its negation is the
    // hidden length.
    const double hidden = -m_files->listMargins().top();
    const double height = hidden + band;
    FadingBlur blur;
    blur.maxRadius = 1;
    blur.flipped = false;
    blur.ramp = FadingBlur::Ramp::points(0.14 * band);
    m_filesFade->set(height,
                     {{0, 0.2}, {hidden / height, 0.2}, {(hidden + std::max(band - 8, 0.0)) / height, 0.5}, {1, 1}}, blur);
}

void RepositoryView::placeDetailHandle()
{
    if (!m_detailHandle->isVisible()) return;
    // QRect's bottom is the last row inside the rectangle, one less than its edge. A list 240 high
    // has its bottom at 239 and its boundary at 240, so the handle covers 237 to 243, three points
    // to either side of the boundary.
    const int boundary = m_files->geometry().bottom() + 1;
    m_detailHandle->setGeometry(0, boundary - 3, m_detailColumn->width(), 7);
    // It overlaps both the list and the diff, and has to lie above them to receive the mouse.
    m_detailHandle->raise();
}

} // namespace tamb
