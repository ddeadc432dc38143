// The repository window's commit search: what it says while git walks,
// the commits as git finds them, the refs read once.

#include "RepositoryBrowserWindowFixture.h"

namespace tamb::shell {
namespace {

TEST_F(RepositoryBrowserWindow, CtrlFSearchesTheLogByMessageAuthorAndHash)
{
    ASSERT_NO_FATAL_FAILURE(openOnAHistoryOf(257));
    AppModel &model = *window->model();
    // The application's keys, as the running app has them: the menus are
    // brought up to date before a shortcut runs. Ctrl+F in the open file
    // finds in it, which leaves the main menu's Find live behind the panel.
    ApplicationKeysFilter keys{delegate};
    QTest::keyClick(editor->textView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return pane->find && pane->find->isPresented(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !pane->find->isPresented(); }));
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    GitHistoryListView *list = view->list();
    ASSERT_TRUE(runUntil([&] { return model.git().repository().scope() == RepositoryState::Scope::ref("main"); }));
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 200; }));
    EXPECT_TRUE(list->hasMore());
    EXPECT_TRUE(runUntil([&] { return controller()->subtitleLabel()->text() == QStringLiteral("main (257 commits)"); }))
        << controller()->subtitleLabel()->text().toStdString();
    EXPECT_EQ(RepositoryWindowController::subtitle(RepositoryState::Scope::compare("main"), 1), "Working Copy vs main (1 commit)");
    EXPECT_EQ(RepositoryWindowController::subtitle(RepositoryState::Scope::workingCopy(), std::nullopt), "Working Copy");
    EXPECT_EQ(RepositoryWindowController::subtitle(RepositoryState::Scope::ref("v1"), 0), "v1 (0 commits)");

    // Ctrl+F is the main menu's Find: while the panel is key it is the
    // commit search, not the file's find behind, and never an ambiguous
    // key that does neither.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return controller()->searchField()->hasFocus(); }));
    EXPECT_FALSE(pane->find->isPresented());
    const auto search = [&](const QString &text) {
        controller()->searchField()->selectAll();
        QTest::keyClicks(controller()->searchField(), text);
        QTest::keyClick(controller()->searchField(), Qt::Key_Return);
    };
    const auto summariesAre = [&](const std::vector<std::string> &wanted) {
        return runUntil([&] {
            std::vector<std::string> shown;
            for (const GitCommit &commit : list->commits()) shown.push_back(commit.summary);
            return shown == wanted;
        });
    };
    // A search typed but not yet run keeps its letters while the window
    // follows the repository: a commit made meanwhile (by another program)
    // changes the count the subtitle shows, and the field still holds what
    // was typed.
    QTest::keyClicks(controller()->searchField(), QStringLiteral("zeb"));
    runWindowTestGit(project(), {"commit", "-q", "--allow-empty", "-m", "change 257"});
    EXPECT_TRUE(runUntil([&] { return controller()->subtitleLabel()->text() == QStringLiteral("main (258 commits)"); }))
        << controller()->subtitleLabel()->text().toStdString();
    EXPECT_EQ(controller()->searchField()->text(), QStringLiteral("zeb"));
    search(QStringLiteral("zebra"));
    EXPECT_TRUE(summariesAre({"change 250 zebra", "change 200 zebra", "change 150 zebra", "change 100 zebra", "change 50 zebra",
                              "change 0 zebra"}));
    EXPECT_TRUE(model.git().repository().isSearchingCommits());
    EXPECT_FALSE(list->hasMore());

    // By author: Bea made the odd commits.
    search(QStringLiteral("bea@example.com"));
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 128; }));
    for (const GitCommit &commit : list->commits()) EXPECT_EQ(commit.author, "Bea");

    // By hash.
    const std::string hash = runWindowTestGit(project(), {"rev-parse", "main~7"}).substr(0, 40);
    search(QString::fromStdString(hash.substr(0, 10)));
    ASSERT_TRUE(runUntil([&] { return !list->commits().empty() && list->commits().front().hash == hash; }))
        << hash << " " << list->commits().size() << " " << (list->commits().empty() ? "" : list->commits().front().hash);

    // A subject that looks like markup reads as typed in the header.
    search(QStringLiteral("as typed"));
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 1 && list->commits().front().summary == "<img src=x> as typed"; }));
    model.git().repository().selectCommit(list->commits().front());
    ASSERT_TRUE(runUntil([&] { return view->summaryLabel()->isVisible(); }));
    EXPECT_EQ(view->summaryLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->summaryLabel()->text(), QStringLiteral("<img src=x> as typed"));
    // So does the row's tool tip, the pointer resting on it.
    const QPoint onRow = list->visualRect(list->model()->index(0, 0)).center();
    QHelpEvent rest(QEvent::ToolTip, onRow, list->viewport()->mapToGlobal(onRow));
    QApplication::sendEvent(list->viewport(), &rest);
    ASSERT_TRUE(runUntil([&] { return QToolTip::isVisible(); }));
    QTextDocument tip;
    tip.setHtml(QToolTip::text());
    EXPECT_EQ(tip.toPlainText(), QStringLiteral("<img src=x> as typed")) << QToolTip::text().toStdString();
    QToolTip::hideText();

    // Clearing the field brings the paged log back.
    controller()->searchField()->clear();
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 200 && list->hasMore(); }));
    EXPECT_FALSE(model.git().repository().isSearchingCommits());
    // Only a ref's log is searched: the working copy disables the field.
    model.git().repository().showScope(RepositoryState::Scope::workingCopy());
    EXPECT_FALSE(controller()->searchField()->isEnabled());
}

// The refs of the commits a search lists cost git a read of every ref's
// object: the window reads them as it opens, and a search right after
// reads them no more, its commits carrying them all the same; a search
// that starts while that read still runs (held here until the search has
// looked at the refs itself, as is the window's read of the newest
// commits, which would spare it that look) waits for it.
TEST_F(RepositoryBrowserWindow, TheCommitSearchListsTheRefsReadWhenTheWindowOpened)
{
    ASSERT_NO_FATAL_FAILURE(openOnAHistoryOf(120));
    runWindowTestGit(project(), {"tag", "-a", "-m", "Striped", "striped", "main~19"});
    const std::string notes = folder + "/runs";
    const std::string held = folder + "/held";
    std::filesystem::create_directories(held);
    const GitScriptFirst noting(folder + "/noting", "printf '%s\\n' \"$*\" >> '" + notes + "'\n"
                                                    "case \" $* \" in\n"
                                                    "*' --no-walk=unsorted --all '*)\n"
                                                    "  if mkdir '" + held + "/first' 2>/dev/null; then\n"
                                                    "    until [ -e '" + held + "/go' ]; do sleep 0.01; done\n"
                                                    "  fi ;;\n"
                                                    "*' -n 2048 '*)\n"
                                                    "  until [ -e '" + held + "/go' ]; do sleep 0.01; done ;;\n"
                                                    "*' show-ref --head --dereference '*)\n"
                                                    "  /usr/bin/git \"$@\"; status=$?\n"
                                                    "  echo 'refs stamped' >> '" + notes + "'\n"
                                                    "  exit $status ;;\n"
                                                    "esac\n"
                                                    "exec /usr/bin/git \"$@\"\n");
    // Let go of the held read however the test ends.
    const std::unique_ptr<const std::string, void (*)(const std::string *)> release(&held, [](const std::string *folder) {
        std::ofstream(*folder + "/go") << "go\n";
    });
    const auto counted = [&](const std::string &what) {
        std::ifstream file(notes);
        size_t count = 0;
        for (std::string line; std::getline(file, line);) count += line.find(what) != std::string::npos;
        return count;
    };
    const auto refReads = [&] { return counted("--no-walk=unsorted --all"); };
    AppModel &model = *window->model();
    ApplicationKeysFilter keys{delegate};
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    GitHistoryListView *list = controller()->view()->list();
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 120; }));
    ASSERT_TRUE(runUntil([&] { return refReads() == 1; })) << "the window reads the refs as it opens";

    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == panel; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return controller()->searchField()->hasFocus(); }));
    QTest::keyClicks(controller()->searchField(), QStringLiteral("zebra"));
    const size_t stamped = counted("refs stamped");
    QTest::keyClick(controller()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return counted("refs stamped") > stamped; })) << "the search looks at the refs";
    std::ofstream(held + "/go") << "go\n";
    ASSERT_TRUE(runUntil([&] {
        return model.git().repository().isSearchingCommits() && !model.git().repository().isLoadingCommits() &&
               list->commits().size() == 3;
    }));
    std::vector<std::pair<std::string, std::vector<std::string>>> shown;
    for (const GitCommit &commit : list->commits()) shown.emplace_back(commit.summary, commit.refs);
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"change 100 zebra", {"tag: striped"}}, {"change 50 zebra", {}}, {"change 0 zebra", {}}};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(refReads(), 1u) << "the search read every ref again";
}

// A commit search while git is slow: the list says at once that it is
// searching, and the commits come into the list as git writes them,
// before git has ended, whether one walk of the history matches messages
// and authors or git's own message search does.
TEST_F(RepositoryBrowserWindow, TheCommitSearchSaysItIsSearchingAndListsCommitsAsGitFindsThem)
{
    ASSERT_NO_FATAL_FAILURE(makeHistory(257));
    // Three newer commits name a street: a query beyond ASCII is matched by
    // git's own --grep and --author runs (their case folding decides), not
    // by the walk.
    const std::vector<std::string> streets = {"change 259 Stra\u00dfe", "change 258 Stra\u00dfe", "change 257 Stra\u00dfe"};
    for (auto street = streets.rbegin(); street != streets.rend(); ++street)
        runWindowTestGit(project(), {"commit", "-q", "--allow-empty", "-m", *street});
    openEditorWindow("story.txt", "one\n");
    ASSERT_TRUE(runUntil([&] { return window->model()->gitPane().currentBranch() == "main"; }));
    AppModel &model = *window->model();
    ApplicationKeysFilter keys{delegate};
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    GitHistoryListView *list = view->list();
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 200; }));
    // The window keeps the newest commits as it shows, for a search to
    // match without a git; a tag made since (as another program makes one)
    // leaves what it kept in doubt, and the search walks them with git.
    subprocessQueue().waitUntilIdleBlocking();
    runWindowTestGit(project(), {"tag", "since-the-window-showed", "HEAD~1"});

    const auto summaries = [&] {
        std::vector<std::string> shown;
        for (const GitCommit &commit : list->commits()) shown.push_back(commit.summary);
        return shown;
    };
    // The panel holds the keyboard; Ctrl+F gives it to the search field.
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == panel; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return controller()->searchField()->hasFocus(); }));

    struct Row {
        const char *name;
        QString query;
        // The git run that finds the commits, as a shell `case` pattern of
        // one of its arguments, and how a record it matched reads (Perl).
        const char *run;
        const char *match;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        // One walk of the history matches messages and authors: the log
        // whose records carry the author as --author reads it, that walks
        // the history itself rather than reading the commits to read on
        // its input.
        {"a query the walk matches", QStringLiteral("zebra"), "*'%aN <%aE>'*", "/zebra/i",
         {"change 250 zebra", "change 200 zebra", "change 150 zebra", "change 100 zebra", "change 50 zebra", "change 0 zebra"}},
        // git's message search.
        {"a query git matches", QStringLiteral("Stra\u00dfe"), "--grep=*", "/Stra\\xc3\\x9fe/", streets},
    };
    for (size_t index = 0; index < std::size(rows); ++index) {
        const Row &row = rows[index];
        SCOPED_TRACE(row.name);
        // The app's git, except that the row's run while armed is read
        // whole first and then given out in steps the test allows: nothing
        // until "run.go", its records up to the first that matches until
        // "run.more", then the rest, each match a moment after the one
        // before. A step not allowed within a minute is allowed. Every
        // other run (the walks of older commits read beside the walk, the
        // other runs of the search, every later run) is git's own. The
        // claim is a folder made at once, so two runs started together
        // never both take it.
        const std::string held = folder + "/held" + std::to_string(index);
        const GitScriptFirst holding(held, "held='" + held + "'\n"
                                           "run=\n"
                                           "given=\n"
                                           "for argument; do case \"$argument\" in " + row.run + ") run=run;; --stdin) given=1;; esac; done\n"
                                           "if [ -z \"$run\" ] || [ -n \"$given\" ] || [ ! -e \"$held/armed\" ] || [ -e \"$held/$run.started\" ]; then exec /usr/bin/git \"$@\"; fi\n"
                                           "if ! mkdir \"$held/$run.claim\" 2>/dev/null; then exec /usr/bin/git \"$@\"; fi\n"
                                           "await() { n=0; while [ ! -e \"$held/$run.$1\" ] && [ $n -lt 6000 ]; do sleep 0.01; n=$((n+1)); done; }\n"
                                           "/usr/bin/git \"$@\" > \"$held/$run.out\" || exit $?\n"
                                           ": > \"$held/$run.started\"\n"
                                           "await go\n"
                                           "perl -0x1e -ne 'print; exit if " + row.match + "' \"$held/$run.out\"\n"
                                           "await more\n"
                                           "perl -0x1e -ne 'BEGIN { $| = 1 } if ($seen) { print; select(undef, undef, undef, 0.05) if " + row.match + " } $seen = 1 if " + row.match + "' \"$held/$run.out\"\n");
        std::ofstream(held + "/armed") << "";
        const auto allow = [&](const std::string &step) { std::ofstream(held + "/" + step) << ""; };
        struct AllowAll {
            std::function<void()> run;
            ~AllowAll() { run(); }
        } allowAtEnd{[&] {
            for (const char *step : {"run.go", "run.more"}) allow(step);
            runUntil([&] { return !model.git().repository().isLoadingCommits(); });
        }};

        controller()->searchField()->selectAll();
        QTest::keyClicks(controller()->searchField(), row.query);
        QTest::keyClick(controller()->searchField(), Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(held + "/run.started"); })) << "the search runs its git";
        EXPECT_TRUE(runUntil([&] {
            return view->commitsEmptyLabel()->isVisible() && view->commitsEmptyLabel()->text() == QStringLiteral("Searching\u2026");
        })) << "the list says it is searching: \"" << view->commitsEmptyLabel()->text().toStdString() << "\", visible "
            << view->commitsEmptyLabel()->isVisible();
        EXPECT_TRUE(list->commits().empty()) << "the log listed before is gone";
        // A file changed meanwhile: Source Control lists it, and the list
        // still says it is searching.
        const std::string meanwhile = "meanwhile" + std::to_string(index) + ".txt";
        std::ofstream(project() + "/" + meanwhile) << "written during the search\n";
        ASSERT_TRUE(runUntil([&] {
            for (const GitChange &change : model.gitPane().changes())
                if (change.relPath == meanwhile) return true;
            return false;
        })) << "the working copy's status is read again";
        QApplication::processEvents();
        EXPECT_TRUE(view->commitsEmptyLabel()->isVisible() && view->commitsEmptyLabel()->text() == QStringLiteral("Searching\u2026"))
            << "after the working copy's status came: \"" << view->commitsEmptyLabel()->text().toStdString() << "\", visible "
            << view->commitsEmptyLabel()->isVisible();

        // git writes its records as far as the first commit that matches:
        // the list shows it, and the search goes on.
        allow("run.go");
        EXPECT_TRUE(runUntil([&] { return list->isVisible() && summaries() == std::vector<std::string>{row.expected.front()}; }))
            << ::testing::PrintToString(summaries());
        EXPECT_FALSE(view->commitsEmptyLabel()->isVisible());
        EXPECT_TRUE(model.git().repository().isLoadingCommits()) << "git has not ended";
        // The rest, each match written on its own a moment after the one
        // before, while the main thread is held by other work until the
        // search has ended: the list is built again once with what was
        // found meanwhile, and once as the search's answer, not once for
        // each match that came.
        size_t lists = 0;
        const Connection counting = model.git().repository().changed.connect([&](RepositoryState::Property property) {
            lists += property == RepositoryState::Property::Commits;
        });
        allow("run.more");
        subprocessQueue().waitUntilIdleBlocking();
        ASSERT_TRUE(runUntil([&] { return !model.git().repository().isLoadingCommits(); }));
        EXPECT_EQ(summaries(), row.expected);
        EXPECT_FALSE(view->commitsEmptyLabel()->isVisible());
        ASSERT_TRUE(list->commitAt(list->selectedRow()));
        EXPECT_EQ(list->commitAt(list->selectedRow())->summary, row.expected.front()) << "the answer's newest commit is not the one selected";
        EXPECT_LE(lists, 2u) << "the list was built again for each match that came while the main thread was held";
    }
}

// The window keeps the newest commits of the ref it shows as it opens: a
// search of them lists what git lists without a git that walks them (the
// refs' stamp says they still hold), and a commit made since (by another
// program) is listed by the next search, which walks them with git unless
// the window has read them again meanwhile.
TEST_F(RepositoryBrowserWindow, TheCommitSearchMatchesTheNewestCommitsTheWindowKeptUntilTheyChange)
{
    ASSERT_NO_FATAL_FAILURE(openOnAHistoryOf(257));
    const std::string notes = folder + "/runs";
    const GitScriptFirst noting(folder + "/noting", "printf '%s\\n' \"$*\" >> '" + notes + "'\nexec /usr/bin/git \"$@\"\n");
    // The walk of the newest commits: the log that reads the history from
    // its ref with the author as --author reads it (the window's own read
    // of them as it opens is limited to their number).
    const auto walks = [&] {
        std::ifstream file(notes);
        size_t count = 0;
        for (std::string line; std::getline(file, line);)
            count += line.starts_with("log ") && line.find("%aN <%aE>") != std::string::npos &&
                     line.find("--no-walk") == std::string::npos && line.find(" -n ") == std::string::npos;
        return count;
    };
    const auto noted = [&] {
        std::ifstream file(notes);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    AppModel &model = *window->model();
    ApplicationKeysFilter keys{delegate};
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    GitHistoryListView *list = controller()->view()->list();
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 200; }));
    subprocessQueue().waitUntilIdleBlocking();
    const auto selected = [&] {
        const std::optional<GitCommit> commit = list->commitAt(list->selectedRow());
        return commit ? commit->summary : std::string("none");
    };
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == panel; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return controller()->searchField()->hasFocus(); }));
    const auto search = [&](const QString &text) {
        controller()->searchField()->selectAll();
        QTest::keyClicks(controller()->searchField(), text);
        QTest::keyClick(controller()->searchField(), Qt::Key_Return);
    };
    const auto summaries = [&] {
        std::vector<std::string> shown;
        for (const GitCommit &commit : list->commits()) shown.push_back(commit.summary);
        return shown;
    };
    const std::vector<std::string> zebras = {"change 250 zebra", "change 200 zebra", "change 150 zebra",
                                             "change 100 zebra", "change 50 zebra",  "change 0 zebra"};
    search(QStringLiteral("zebra"));
    ASSERT_TRUE(runUntil([&] { return !model.git().repository().isLoadingCommits() && summaries() == zebras; }))
        << summaries().size() << " listed";
    EXPECT_EQ(walks(), 0u) << "a git walked the commits the window kept\n" << noted();
    EXPECT_EQ(selected(), "change 250 zebra");

    std::ofstream(project() + "/story.txt") << "two\n";
    runWindowTestGit(project(), {"commit", "-q", "-a", "-m", "change 257 zebra"});
    search(QStringLiteral("ZEBRA"));
    std::vector<std::string> newer = zebras;
    newer.insert(newer.begin(), "change 257 zebra");
    ASSERT_TRUE(runUntil([&] { return !model.git().repository().isLoadingCommits() && summaries() == newer; }))
        << summaries().size() << " listed, the first " << (summaries().empty() ? "none" : summaries().front());
    // The search walks the commits with git, once; or none, when the window
    // has seen the commit first and read its newest commits again (a busy
    // machine may run that before the search), and matches those.
    EXPECT_LE(walks(), 1u) << noted();
    EXPECT_EQ(selected(), "change 250 zebra") << "the commit selected before, still listed, stays selected";
}

} // namespace
} // namespace tamb::shell
