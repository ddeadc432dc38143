#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>

#include "language/LSPStatusPill.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tamb {

class LSPStatusDetailView;

// The pane's corner pill: a capsule with a spinner or a warning sign and
// the server's name. Hidden whenever the model says so; a click opens the
// detail under it.
class LSPStatusPillView : public QAbstractButton {
public:
    // `clock` (system clock by default) times the lead-in.
    explicit LSPStatusPillView(std::shared_ptr<LSPState> state, QWidget *parent = nullptr, Clock *clock = nullptr);
    ~LSPStatusPillView() override;

    LSPStatusPillModel &model() { return m_model; }
    // The detail while it is open.
    LSPStatusDetailView *detailView() const { return m_detail; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();
    void openDetail();

    LSPStatusPillModel m_model;
    std::optional<LSPStatusStore::Entry> m_entry; // what the pill shows
    QPointer<LSPStatusDetailView> m_detail;
};

// The popup under the pill: the entry's status, reason, install command,
// project, launch timings, server output and Retry/Restart. Every part is
// read live from the store by the entry's id.
class LSPStatusDetailView : public QFrame {
public:
    LSPStatusDetailView(LSPStatusPillModel &model, LSPStatusStore::Entry snapshot, QWidget *parent = nullptr);

    void rebuild();
    QPushButton *button() const { return m_button; }
    QString text() const; // every label's text, in order, for tests and accessibility

private:
    LSPStatusPillModel &m_model;
    LSPStatusStore::Entry m_snapshot;
    QVBoxLayout *m_column = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace tamb
