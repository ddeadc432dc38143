#pragma once

// The application's look switched as a user switches it: Settings opened on
// Appearance and a click on a look in its picker.

#include "settings/AppearancePreference.h"
#include "settings/appearance/Appearance.h"
#include "settings/view/SettingsPickers.h"
#include "settings/view/SettingsWindowController.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>

namespace tamb::shell {

// Settings shown on Appearance, and its look picker.
inline void openAppearancePicker(SettingsWindowController &settings, AppearancePicker *&picker)
{
    settings.show(SettingsSection::appearance);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.window()));
    picker = settings.window()->findChild<AppearancePicker *>("appearancePicker");
    ASSERT_TRUE(picker);
}

// A click on `look` in the picker; the application is in that look after it.
inline void clickLook(AppearancePicker *picker, AppearancePreference look)
{
    QTest::mouseClick(picker->button(look), Qt::LeftButton);
    ASSERT_EQ(applicationIsDark(), look == AppearancePreference::dark);
}

// Dark and then light clicked in the picker, `inLook` run in each with
// whether it is dark, under the trace `darkTrace` or `lightTrace`. `inLook`
// may open the picker again (Settings closed in between): the next look is
// clicked in the one `picker` names then.
inline void inDarkThenLight(AppearancePicker *&picker, const char *darkTrace, const char *lightTrace,
                            const std::function<void(bool dark)> &inLook)
{
    for (const AppearancePreference look : {AppearancePreference::dark, AppearancePreference::light}) {
        const bool dark = look == AppearancePreference::dark;
        SCOPED_TRACE(dark ? darkTrace : lightTrace);
        ASSERT_NO_FATAL_FAILURE(clickLook(picker, look));
        inLook(dark);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

} // namespace tamb::shell
