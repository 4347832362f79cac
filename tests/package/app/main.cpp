// Built against the installed library: includes the umbrella and component headers, calls
// functions and creates objects of the library, and catches its exceptions. Answers 0 when every
// check holds.
#include "zqDruvClient.h"
#include "zqDruvClientComp.h"
#include "zqDruvCore.h"
#include "zqDruvServerComp.h"

#include <cstdio>
#include <memory>

int main()
{
    int failures = 0;
    const auto check = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };

    check(DruvPadLeft(QStringLiteral("7"), 3, QLatin1Char('0')) == QStringLiteral("007"), "DruvPadLeft");
    check(TBcd::Parse(u"1.5") == TBcd::Parse(u"1.50"), "TBcd comparison");

    // A public class's vtable and type information come from the library.
    const std::unique_ptr<TDruvValueFormatterZQ> formatter = std::make_unique<TDruvTextValueFormatterZQ>();
    check(dynamic_cast<TDruvTextValueFormatterZQ*>(formatter.get()) != nullptr, "dynamic_cast of a formatter");
    check(formatter->ClassName() == QStringLiteral("TDruvTextValueFormatterZQ"), "ClassName");

    try {
        DruvRaiseException(QStringLiteral("raised in the library"));
        check(false, "DruvRaiseException raised nothing");
    } catch (const zq::Exception& e) {
        check(dynamic_cast<const EDruvExceptionZQ*>(&e) != nullptr, "exception class");
        check(e.message() == QStringLiteral("raised in the library"), "exception message");
    }
    try {
        (void)TBcd::Parse(u"x");
        check(false, "TBcd::Parse raised nothing");
    } catch (const zq::EConvertError&) {
    }

    if (failures == 0)
        std::puts("package application: all checks passed");
    return failures == 0 ? 0 : 1;
}
