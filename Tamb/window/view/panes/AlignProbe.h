#pragma once

#include <map>
#include <string>

#include <QPointer>
#include <QWidget>

namespace tamb {

// A process-wide table of named views whose frames must line up (the pane
// title strip, the toolbar's title items), so they can be found and
// compared. Only ever written; the newest registration under a name wins,
// and an entry whose view is gone stays with an empty reference.
// Main thread only.
namespace AlignProbe {

std::map<std::string, QPointer<QWidget>> &views();

// A zero-size view that enters itself under its name when made or moved
// into a window. Never takes the mouse.
class ProbeView final : public QWidget {
public:
    explicit ProbeView(std::string name, QWidget *parent = nullptr);
    const std::string &name() const { return m_name; }

protected:
    bool event(QEvent *event) override;

private:
    std::string m_name;
};

} // namespace AlignProbe

} // namespace tamb
