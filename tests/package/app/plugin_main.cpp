// Built against the installed designer layer: loads the installed design-time package by the file
// name given as the first argument and checks what its Register put on the palette. Answers 0 when
// every check holds.
#include "designer/zqDesignPackage.h"
#include "designer/zqDesignPalette.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: plugin_app <design-time package>\n");
        return 2;
    }
    try {
        const TDesignPackage package(QString::fromLocal8Bit(argv[1]));
        int failures = 0;
        if (package.Description() != QStringLiteral("Tolvane Druvlink components")) {
            std::fprintf(stderr, "failed: description '%s'\n", qPrintable(package.Description()));
            ++failures;
        }
        const QList<TComponentClass> classes = PaletteComponents(u"Tolvane Pelk NW RFC");
        if (classes.size() != 7) {
            std::fprintf(stderr, "failed: %d classes on the palette page\n", int(classes.size()));
            ++failures;
        }
        if (failures == 0)
            std::puts("plug-in application: all checks passed");
        return failures == 0 ? 0 : 1;
    } catch (const zq::Exception& error) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(error.message()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
    }
    return 1;
}
