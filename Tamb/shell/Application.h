#pragma once

#include <QtWidgets/QApplication>

namespace tamb::shell {

// The application object. An exception that escapes an event handler is
// logged (ExceptionLogger) and the event dropped, so one failing handler
// does not take the whole editor down with unsaved work.
class Application final : public QApplication {
public:
    Application(int &argc, char **argv);
    ~Application() override;

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace tamb::shell
