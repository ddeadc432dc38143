#pragma once

// The web preview tests' site: a folder of its own with a page previewed in
// the model's pane, shown in a real view.

#include "preview/web/WebPreviewView.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/testing/EventLoop.h"
#include "workspace/AppModel.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace tamb {

// A site in a folder of its own, its index previewed in the model's pane.
struct Site {
    QTemporaryDir root;
    QTemporaryDir outside;
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane;
    std::shared_ptr<EditorTab> tab;

    std::string path(const char *name) const { return root.filePath(QString::fromUtf8(name)).toStdString(); }
    void write(const char *name, const std::string &text) const { std::ofstream(path(name), std::ios::binary) << text; }
    void open(const char *name)
    {
        tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path(name);
        tab->previewing = true;
        pane = model->panes().front();
        pane->setTabs({tab});
        model->selectTab(pane, tab);
    }
    std::unique_ptr<WebPreviewView> view(WebPreviewView::Settings settings = {})
    {
        auto shown = std::make_unique<WebPreviewView>(model->previewFace(), pane, tab, settings);
        shown->resize(800, 600);
        shown->show();
        return shown;
    }
    // An index page previewed and shown with its cover down; none when the
    // engine cannot run here or the cover stays.
    std::unique_ptr<WebPreviewView> uncovered(const std::string &html);
};

inline bool waitFor(const std::function<bool()> &condition, int ms = 15000) { return testing::runUntil(condition, std::chrono::milliseconds(ms)); }

inline std::unique_ptr<WebPreviewView> Site::uncovered(const std::string &html)
{
    write("index.html", html);
    open("index.html");
    auto shown = view();
    if (!shown->web() || !waitFor([&] { return !shown->covered(); })) return nullptr;
    return shown;
}

// The question the preview asks before an address leaves for the browser,
// once it is on screen.
inline QMessageBox *openQuestion()
{
    QMessageBox *found = nullptr;
    waitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible() && box->objectName() == QStringLiteral("webPreviewOpenQuestion"))
                found = box;
        return found != nullptr;
    });
    return found;
}

inline QAbstractButton *button(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *candidate : box->buttons())
        if (candidate->text().remove(QLatin1Char('&')) == text) return candidate;
    return nullptr;
}

// Answers the question that opens an address with Open, by a click.
inline bool answerOpen()
{
    QMessageBox *question = openQuestion();
    QAbstractButton *open = question ? button(question, QStringLiteral("Open")) : nullptr;
    if (!open) return false;
    QTest::mouseClick(open, Qt::LeftButton);
    return true;
}

} // namespace tamb
