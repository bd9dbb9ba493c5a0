// qvsplash: the splash and About window of the installation.
//
//   qvsplash [-a] [-t N]    (also -tN)
// Shows the product name and the installation's build identification (the
// Product, Release and Cycle lines of $QVROOT/qvbuild.id; "no build
// identification" when it cannot be read).  -t N closes the window after N
// seconds; without -t it stays until closed.  -a shows the start-up splash
// (a frameless window); without it the About box (with an OK button).
// Unknown arguments are ignored.  Exit code 0.
//
// The splash lies outside the system: it links nothing of the library.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>

#include "base/osroot.h"

namespace {

// The build identification lines worth showing.
QString build_text(void) {
    const char* root = std::getenv("QVROOT");
    QFile f(QString::fromLocal8Bit(root && *root ? root : "/qvroot") + "/qvbuild.id");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return "no build identification";
    QStringList lines;
    while (!f.atEnd()) {
        QString l = QString::fromLatin1(f.readLine()).trimmed();
        if (l.startsWith("Product:", Qt::CaseInsensitive) ||
            l.startsWith("Release:", Qt::CaseInsensitive) ||
            l.startsWith("Cycle:", Qt::CaseInsensitive))
            lines << l;
    }
    return lines.isEmpty() ? QString("no build identification") : lines.join("\n");
}

} // namespace

int main(int argc, char** argv) {
    os_settle_root();
    bool splash = false;
    int seconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-a"))
            splash = true;
        else if (!std::strncmp(argv[i], "-t", 2))
            seconds = argv[i][2] ? std::atoi(argv[i] + 2) : (i + 1 < argc ? std::atoi(argv[++i]) : 0);
    }
    int qargc = 1;
    QApplication app(qargc, argv);
    QDialog window;
    window.setWindowTitle(splash ? "Quarvane" : "About Quarvane");
    if (splash)
        window.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QLabel("Quarvane Mimicraft");
    QFont f = title->font();
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    layout->addWidget(new QLabel(build_text()));
    if (!splash) {
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
        layout->addWidget(buttons);
    }
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &window, &QDialog::accept);
    window.show();
    window.exec();
    return 0;
}
