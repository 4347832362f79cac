// A program that uses the application services as a real program does, for the tests that need a
// process of their own: the start-parameter window and its exit, the one-instance rules, and form
// placement on screens that the test configures.
//
//   appl_probe help [start parameters]   builds the services and calls Loaded; reports what the
//                                         start-parameter window showed and closes it
//   appl_probe second | recreate         the one-instance rules of the services
//   appl_probe db-second | db-recreate   the same for the database variant
//   appl_probe placement                 restores the main-form placement saved in the registry and
//                                         prints the screens and the form's geometry
#include "zqAppl.h"
#include "zqApplLight.h"
#include "zqError.h"
#include "zqFApplStartParam.h"

#include <QApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <QWidget>

#include <cstdio>

namespace {

void Print(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Reports the start-parameter window once it is up, then closes it as a user would.
void CloseStartParamWindowWhenShown()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        auto* form = dynamic_cast<TfrmApplStartParamZQ*>(QApplication::activeModalWidget());
        if (!form)
            return;
        timer->stop();
        Print(QStringLiteral("caption: ") + form->windowTitle());
        Print(QStringLiteral("project: ") + form->lblProject->text());
        Print(QStringLiteral("ini tab visible: ") + QString::fromLatin1(form->pgcPages->isTabVisible(1) ? "yes" : "no"));
        Print(QStringLiteral("parameters:\n") + form->mmoParameters->toPlainText());
        form->btnOk->click();
        timer->deleteLater();
    });
    timer->start();
}

template <class T>
int CheckRule(bool recreate)
{
    T* first = CreateComponent<T>(nullptr);
    if (recreate) {
        first->Free();
        first = nullptr;
    }
    try {
        CreateComponent<T>(nullptr)->Free();
        Print(QStringLiteral("created"));
    } catch (const EOrmvaleError& error) {
        Print(error.message());
    }
    if (first)
        first->Free();
    return 0;
}

int Placement()
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->geometry();
        Print(QStringLiteral("screen %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    }
    TApplicationKvLightZQ* services = CreateComponent<TApplicationKvLightZQ>(nullptr);
    QWidget form;
    form.resize(300, 200);
    services->RestoreMainFormSizeAndPosition(&form);
    const QRect r = form.geometry();
    Print(QStringLiteral("form %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    services->Free();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    try {
        if (mode == u"help") {
            TApplicationKvLightZQ* services = CreateComponent<TApplicationKvLightZQ>(nullptr);
            services->SetOnAddStartParamDescr(
                [](QStringList& lines) { lines << QStringLiteral("/Extra\tAdded by the program"); });
            services->SetOnAfterLoaded([](QObject*) { Print(QStringLiteral("loaded")); });
            CloseStartParamWindowWhenShown();
            services->Loaded();
            Print(QStringLiteral("still running"));
            services->Free();
            return 3;
        }
        if (mode == u"second" || mode == u"recreate")
            return CheckRule<TApplicationKvLightZQ>(mode == u"recreate");
        if (mode == u"db-second" || mode == u"db-recreate")
            return CheckRule<TApplicationKvZQ>(mode == u"db-recreate");
        if (mode == u"placement")
            return Placement();
    } catch (const zq::Exception& error) {
        Print(QStringLiteral("error: ") + error.message());
        return 2;
    }
    Print(QStringLiteral("unknown mode"));
    return 2;
}
