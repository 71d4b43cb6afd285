#include "app/ui/startup.h"

#include <sys/prctl.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QThread>
#include <QToolBar>
#include <QTranslator>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/handoff.h"
#include "settings/settings.h"
#include "settings/startup_values.h"
#include "app/window_placement.h"
#include "dialogs/ui/splash_title.h"
#include "mainwindow/ui/main_form.h"
#include "support/ui/event_boundary.h"

namespace {

// Catches what an event handler let through, so one failure never ends the program.
class VornixApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::exception& failure) {
            ReportFailure(failure);
            return false;
        }
    }
};

void ApplyWindowPlacement(Tmainf_f1& window) {
    const WindowGeometry g = ClampWindowPlacement(settings, startup.screenWidth, startup.screenHeight);
    window.move(g.left, g.top);
    window.resize(g.width, g.height);
    const std::pair<int32_t, int32_t> positions[] = {{settings.tb1_posx, settings.tb1_posy},
                                                     {settings.tb2_posx, settings.tb2_posy},
                                                     {settings.tb3_posx, settings.tb3_posy}};
    for (int i = 0; i < 3; ++i)
        if (positions[i].first >= 0)
            window.PlaceToolbar(window.Toolbar(i + 1), positions[i].first, positions[i].second);
}

void CaptureWindowPlacement(const Tmainf_f1& window) {
    settings.top = window.y();
    settings.left = window.x();
    settings.width = window.width();
    settings.height = window.height();
    int32_t* positions[][2] = {{&settings.tb1_posx, &settings.tb1_posy},
                               {&settings.tb2_posx, &settings.tb2_posy},
                               {&settings.tb3_posx, &settings.tb3_posy}};
    for (int i = 0; i < 3; ++i) {
        const QToolBar* bar = window.Toolbar(i + 1);
        *positions[i][0] = bar->x();
        *positions[i][1] = bar->y();
    }
}

// Runs on every path out of the run.
void CleanUp() {
    Ttitle3_f1::CloseSplash();
}

}  // namespace

int RunProgram(int argc, char** argv) {
    // No process of the user's, a plug-in's least of all, reads this one's memory or
    // environment through /proc, or attaches to it. The price: no core dump when it crashes
    // (start it under a debugger to follow a crash).
    prctl(PR_SET_DUMPABLE, 0);
    // The command line is the program's own, taken as bytes: a file named -style or -reverse
    // opens, and so does a name that is not UTF-8. The framework sees none of it.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    int frameworkArgc = std::min(argc, 1);
    VornixApplication app(frameworkArgc, argv);
    // The framework's own dialogs (file, colour, print) speak Japanese like the rest.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);
    const std::string programPath = QCoreApplication::applicationFilePath().toStdString();
    startup.applicationTitle = ApplicationTitleFor(programPath);
    SetErrorBoxTitle(startup.applicationTitle);
    const QSize screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->geometry().size()
                             : QSize(0, 0);
    startup = DeriveStartupValues(programPath, screen.width(), screen.height());

    std::unique_ptr<Tmainf_f1> window;
    try {
        LoadSettings(settings, startup.settingsKey);
        if (args.empty()) Ttitle3_f1::ShowSplash();
        window = std::make_unique<Tmainf_f1>();
        ApplyWindowPlacement(*window);
        if (settings.val_titlewait > 0) QThread::msleep(static_cast<unsigned long>(settings.val_titlewait));
        Ttitle3_f1::CloseSplash();
        handoff = HandoffState{};
        const CommandLine commandLine = ProcessCommandLine(args);
        handoff.handoffMode = commandLine.handoffMode;
        handoff.inPlaceMode = commandLine.inPlaceMode;
        handoff.record = commandLine.record;
        window->editor.state.startupFileName = commandLine.startupFileName;
        window->show();
        app.exec();
        CaptureWindowPlacement(*window);
        SaveSettings(settings, startup.settingsKey, startup.commonKey, startup.programPath);
        window->hide();
    } catch (const std::exception& failure) {
        window.reset();
        CleanUp();
        ReportFailure(failure);
        return 1;
    }
    CleanUp();
    return 0;
}
