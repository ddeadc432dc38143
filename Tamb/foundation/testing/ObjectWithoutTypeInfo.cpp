// Compiled with -fno-rtti (foundation/cmake/testing.cmake).

#include "foundation/testing/ObjectWithoutTypeInfo.h"

#include <QtCore/QEvent>

namespace tamb::testing {

namespace {

// Overrides a virtual function so that the class has a vtable of its own.
class WithoutTypeInfo final : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent *event) override { return QObject::event(event); }
};

} // namespace

QObject *makeObjectWithoutTypeInfo(QObject *parent) { return new WithoutTypeInfo(parent); }

} // namespace tamb::testing
