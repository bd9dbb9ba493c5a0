// acc_picture: a rendered picture compared with its committed golden.
//
// acc_compare_golden(png, name, tol) compares the image file png with
// tests/acceptance/golden/NAME.png pixel by pixel: a pixel differs when one
// of its channels differs by more than tol.channel; the comparison passes
// when the sizes agree and at most tol.pixels pixels differ.  A failing
// comparison copies the new image and a difference image (differing pixels
// red on a faded copy of the golden) to BUILD/tests/artefacts/acceptance/
// and says where.  With QV_UPDATE_GOLDEN=1 in the environment the golden is
// (re)written from png instead, and the comparison passes.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>

#include <cstdlib>
#include <string>

#include "tests/support/run_program.h"

struct AccTolerance {
    int channel = 8; // largest difference of one channel that is still equal
    int pixels = 0;  // differing pixels allowed
};

// The golden picture's path.
inline std::string acc_golden_path(const std::string& name) {
    return std::string(QV_SOURCE_DIR) + "/tests/acceptance/golden/" + name + ".png";
}

// The directory of failed comparisons' images (made on first use).
inline std::string acc_artefact_dir() {
    std::string dir = test_build_path("tests/artefacts/acceptance");
    QDir().mkpath(QString::fromStdString(dir));
    return dir;
}

inline ::testing::AssertionResult acc_compare_golden(const std::string& png, const std::string& name,
                                                     AccTolerance tol = {}) {
    const std::string golden = acc_golden_path(name);
    QImage got(QString::fromStdString(png));
    if (got.isNull())
        return ::testing::AssertionFailure() << png << ": not a readable picture";
    const char* update = std::getenv("QV_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        QDir().mkpath(QString::fromStdString(golden.substr(0, golden.rfind('/'))));
        if (!got.save(QString::fromStdString(golden), "PNG"))
            return ::testing::AssertionFailure() << golden << ": cannot be written";
        return ::testing::AssertionSuccess();
    }
    QImage want(QString::fromStdString(golden));
    const std::string keep = acc_artefact_dir() + "/" + name;
    if (want.isNull()) {
        got.save(QString::fromStdString(keep + ".new.png"), "PNG");
        return ::testing::AssertionFailure() << golden << ": no golden (the new picture is "
                                             << keep << ".new.png; QV_UPDATE_GOLDEN=1 makes it)";
    }
    got = got.convertToFormat(QImage::Format_RGB32);
    want = want.convertToFormat(QImage::Format_RGB32);
    if (got.size() != want.size()) {
        got.save(QString::fromStdString(keep + ".new.png"), "PNG");
        return ::testing::AssertionFailure()
               << name << ": size " << got.width() << "x" << got.height() << ", golden "
               << want.width() << "x" << want.height() << " (new picture " << keep << ".new.png)";
    }
    QImage diff = want;
    int differing = 0;
    for (int y = 0; y < got.height(); y++) {
        for (int x = 0; x < got.width(); x++) {
            QRgb a = got.pixel(x, y), b = want.pixel(x, y);
            bool same = std::abs(qRed(a) - qRed(b)) <= tol.channel &&
                        std::abs(qGreen(a) - qGreen(b)) <= tol.channel &&
                        std::abs(qBlue(a) - qBlue(b)) <= tol.channel;
            if (same) {
                int g = (qGray(b) + 3 * 255) / 4;
                diff.setPixel(x, y, qRgb(g, g, g));
            } else {
                differing++;
                diff.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    }
    if (differing <= tol.pixels)
        return ::testing::AssertionSuccess();
    got.save(QString::fromStdString(keep + ".new.png"), "PNG");
    diff.save(QString::fromStdString(keep + ".diff.png"), "PNG");
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ (allowed "
                                         << tol.pixels << "); see " << keep << ".new.png and "
                                         << keep << ".diff.png";
}
