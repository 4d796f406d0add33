#include "app/plimapplication.h"
#include "app/suiteapp.h"
#include "support/qtdialogs.h"

int main(int argc, char *argv[])
{
    PlimApplication application(argc, argv);
    QtDialogs dialogs;
    application.setDialogs(&dialogs);

    SuiteApp suite(dialogs, SuiteEnvironment::fromSystem());
    suite.fSuite().show();
    return application.exec();
}
