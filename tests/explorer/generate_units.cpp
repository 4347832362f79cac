// Runs the source generator for the installed-package test: logs on to the stand-in as the demo
// user, reads the generator's settings from an INI file and writes the units into a folder,
// replacing what is there. Prints the files written; answers 1 with the error's message.
//
//   generate_units <settings.ini> <folder> <unit>...
//
// The RFC library is found through LD_LIBRARY_PATH, its systems through PELK_STANDIN_SYSTEMS.

#include "inifile/zqIniFile.h"
#include "support/DemoLogon.h"
#include "zqDruvClient.h"
#include "zqDruvFunctionCodeGenerator.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fputs("usage: generate_units <settings.ini> <folder> <unit>...\n", stderr);
        return 2;
    }
    try {
        const zq::platform::IniFile settings(arguments[1]);
        TDruvClientConnectionZQ connection;
        connection.SetLoginPrompt(false);
        pelk::test::SetDemoLogon(*connection.Params());
        connection.Open();
        const auto units = TDruvFunctionCodeGeneratorZQ::Generate(&connection, settings, arguments.mid(3),
                                                                  TDruvCodeGeneratorStampZQ::Current());
        for (const QString& path : TDruvFunctionCodeGeneratorZQ::WriteUnits(arguments[2], units, [](const QString&) { return true; }))
            std::printf("%s\n", qPrintable(path));
    } catch (const zq::Exception& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
