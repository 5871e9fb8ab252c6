#pragma once

// The main window against the sample platform for a screen's widget test: the platform started
// once per test case, and each case's frame booted, mounted and signed in as the operator.

#include "data/network/login_model.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "ui/frame_fixture.h"
#include "ui/shell/shell_screens.h"
#include "utils/shared_pref_utils.h"

#include <QJsonObject>

namespace qv::test {

// Starts the platform and points the application at it; the parts and vehicles screens are left
// bare titles, so their own requests stay out of the screen under test.
inline bool startPlatformForShell(SamplePlatform &platform)
{
    if (!platform.start())
        return false;
    platform.exportEnvironment();
    ShellScreens::setBuilder(QvTab::parts, [] { return buildTitleOnlyScreen(QvTab::parts); });
    ShellScreens::setBuilder(QvTab::vehicles, [] { return buildTitleOnlyScreen(QvTab::vehicles); }); // likewise
    return true;
}

// A fresh platform state, the frame booted with its services and mounted at size, and the
// operator signed in (user 42 of company 7, no print ping).
inline void bootSignedIn(Frame &frame, SamplePlatform &platform, QSize size)
{
    platform.reset();
    frame.boot(true);
    frame.mount(size);
    setTestToken(platform.operatorToken());
    qv::test::waitFor(setUser(LoginModel::fromJson(
        QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}, {"print_ping_time", 0}}}})));
}

} // namespace qv::test
