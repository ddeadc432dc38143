#include "settings/view/SettingsWindowController.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace tamb {

namespace {

constexpr SettingsSection allSections[] = {SettingsSection::appearance, SettingsSection::editor, SettingsSection::terminal,
                                           SettingsSection::assistant};

} // namespace

std::string_view settingsSectionTitle(SettingsSection section)
{
    switch (section) {
    case SettingsSection::appearance: return "Appearance";
    case SettingsSection::editor: return "Editor";
    case SettingsSection::terminal: return "Terminal";
    case SettingsSection::assistant: return "Assistant";
    }
    return "";
}

SettingsWindowController &SettingsWindowController::shared()
{
    static SettingsWindowController controller;
    return controller;
}

void SettingsWindowController::build()
{
    m_window = new QWidget;
    m_window->setObjectName(QStringLiteral("settingsWindow"));
    m_window->setWindowTitle(QStringLiteral("Settings"));
    m_window->resize(640, 420);
    auto *row = new QHBoxLayout(m_window);
    auto *list = new QListWidget(m_window);
    list->setObjectName(QStringLiteral("sections"));
    list->setFixedWidth(160);
    auto *pages = new QStackedWidget(m_window);
    pages->setObjectName(QStringLiteral("pages"));
    for (SettingsSection section : allSections) {
        const QString title = QString::fromUtf8(settingsSectionTitle(section).data(), int(settingsSectionTitle(section).size()));
        list->addItem(title);
        auto *page = new QWidget(pages);
        auto *column = new QVBoxLayout(page);
        auto *heading = new QLabel(title, page);
        QFont font = heading->font();
        font.setPointSize(font.pointSize() + 4);
        font.setBold(true);
        heading->setFont(font);
        column->addWidget(heading);
        if (sectionContent)
            if (QWidget *content = sectionContent(section, page)) column->addWidget(content);
        if (section == SettingsSection::terminal && installShellCommand) {
            auto *install = new QPushButton(QStringLiteral("Install ‘tamb’ Command in PATH…"), page);
            install->setObjectName(QStringLiteral("installShellCommand"));
            QObject::connect(install, &QPushButton::clicked, page, [this, page] {
                const std::string text = installShellCommand();
                if (!text.empty()) QMessageBox::information(page, QStringLiteral("Tamb"), QString::fromStdString(text));
            });
            column->addWidget(install, 0, Qt::AlignLeft);
        }
        column->addStretch();
        pages->addWidget(page);
    }
    QObject::connect(list, &QListWidget::currentRowChanged, pages, [this, pages](int row) {
        if (row < 0) return;
        pages->setCurrentIndex(row);
        m_section = allSections[row];
    });
    row->addWidget(list);
    row->addWidget(pages, 1);
}

void SettingsWindowController::select(SettingsSection section)
{
    m_section = section;
    if (auto *list = m_window->findChild<QListWidget *>(QStringLiteral("sections")))
        list->setCurrentRow(int(section));
}

void SettingsWindowController::show(std::optional<SettingsSection> section)
{
    if (!m_window) build();
    select(section.value_or(m_section));
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (shown) shown();
}

bool SettingsWindowController::isOpen() const { return m_window && m_window->isVisible(); }

void SettingsWindowController::close()
{
    if (m_window) m_window->close();
}

} // namespace tamb
