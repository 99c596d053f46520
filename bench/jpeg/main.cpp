// The wallpaper's conversion as a program of its own, for timing against
// djpeg, plus a maker of a realistic 840 x 612 weather map to convert.
//
//   lumora-jpeg2bmp MAP.jpg OUT.bmp              one conversion
//   lumora-jpeg2bmp --repeat N MAP.jpg OUT.bmp   N conversions, prints the mean
//   lumora-jpeg2bmp --make-map OUT.ppm           the test map, as PPM for cjpeg
//   lumora-jpeg2bmp --start-only                 nothing: the cost of starting

#include "base/failure.h"
#include "pictures/bmpwriter.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

using namespace lumora;

namespace {

constexpr int kWidth = 840, kHeight = 612;

// Blue through green and yellow to red, like a heat map's scale.
void heatColour(double t, uchar *rgb)
{
    t = std::clamp(t, 0.0, 1.0);
    const double r = std::clamp(1.5 - std::abs(4 * t - 3), 0.0, 1.0);
    const double g = std::clamp(1.5 - std::abs(4 * t - 2), 0.0, 1.0);
    const double b = std::clamp(1.5 - std::abs(4 * t - 1), 0.0, 1.0);
    rgb[0] = uchar(r * 255);
    rgb[1] = uchar(g * 255);
    rgb[2] = uchar(b * 255);
}

// A country-shaped blob with a smooth temperature field, its border, rivers,
// city dots, label-like specks and a legend bar: the mix of smooth areas and
// sharp detail the site's maps have.
QByteArray makeMap()
{
    QByteArray ppm
        = "P6\n" + QByteArray::number(kWidth) + ' ' + QByteArray::number(kHeight) + "\n255\n";
    const qsizetype header = ppm.size();
    ppm.resize(header + qsizetype(kWidth) * kHeight * 3);
    auto *pixels = reinterpret_cast<uchar *>(ppm.data()) + header;
    quint32 seed = 12345;
    const auto random = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    const auto inside = [](double x, double y) {
        const double dx = (x - 420) / 360, dy = (y - 290) / 200;
        const double wobble = 0.08 * std::sin(x / 37.0) + 0.06 * std::cos(y / 23.0);
        return dx * dx + dy * dy < 1 + wobble;
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uchar *p = pixels + (qsizetype(y) * kWidth + x) * 3;
            if (inside(x, y)) {
                const double t = 0.5 + 0.25 * std::sin(x / 90.0) * std::cos(y / 70.0)
                    + 0.2 * std::sin((x + y) / 150.0) + 0.02 * (int(random() % 7) - 3);
                heatColour(t, p);
                if (!inside(x - 2, y) || !inside(x + 2, y) || !inside(x, y - 2)
                    || !inside(x, y + 2))
                    p[0] = p[1] = p[2] = 40; // the border
                else if (std::abs(y - 300 - 40 * std::sin(x / 60.0)) < 1.5)
                    p[0] = 30, p[1] = 60, p[2] = 200; // a river
            } else {
                p[0] = 235, p[1] = 240, p[2] = 245;
            }
            if (y > 570 && x > 120 && x < 720) { // the legend
                heatColour(double(x - 120) / 600, p);
                if (y > 595)
                    p[0] = p[1] = p[2] = 250;
            }
        }
    }
    // Cities with labels: a dot and a few rows of glyph-like specks beside it.
    for (int city = 0; city < 40; ++city) {
        const int cx = 80 + int(random() % 680), cy = 110 + int(random() % 360);
        for (int y = -3; y <= 3; ++y) {
            for (int x = -3; x <= 3; ++x) {
                if (x * x + y * y <= 9) {
                    uchar *p = pixels + (qsizetype(cy + y) * kWidth + cx + x) * 3;
                    p[0] = p[1] = p[2] = 0;
                }
            }
        }
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 40; ++x) {
                if (random() % 3 == 0) {
                    uchar *p = pixels + (qsizetype(cy - 4 + y) * kWidth + cx + 6 + x) * 3;
                    p[0] = p[1] = p[2] = 10;
                }
            }
        }
    }
    return ppm;
}

int usage()
{
    std::fputs(
        "usage: lumora-jpeg2bmp [--repeat N] MAP.jpg OUT.bmp | --make-map OUT.ppm\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--start-only") == 0)
        return 0;
    if (argc == 3 && std::strcmp(argv[1], "--make-map") == 0) {
        QFile out(QString::fromLocal8Bit(argv[2]));
        const QByteArray map = makeMap();
        return out.open(QIODevice::WriteOnly) && out.write(map) == map.size() ? 0 : 1;
    }
    int repeat = 1;
    int first = 1;
    if (argc == 5 && std::strcmp(argv[1], "--repeat") == 0) {
        repeat = std::max(1, std::atoi(argv[2]));
        first = 3;
    } else if (argc != 3) {
        return usage();
    }
    const QString jpeg = QString::fromLocal8Bit(argv[first]);
    const QString bmp = QString::fromLocal8Bit(argv[first + 1]);
    try {
        // The first conversion of a process pays one-off costs (Qt's and the
        // library's first use, fresh memory); the rest is what each refresh costs.
        double firstWall = 0, firstCpu = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        for (int i = 0; i < repeat; ++i) {
            convertJpegFileToBmp(jpeg, bmp);
            if (i == 0) {
                firstWall = std::chrono::duration<double, std::milli>(
                    std::chrono::steady_clock::now() - start)
                                .count();
                firstCpu = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
            }
        }
        const double wall
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
        const double cpu = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        if (repeat > 1)
            std::printf("%.3f %.3f %.3f %.3f\n", firstWall, firstCpu,
                (wall - firstWall) / (repeat - 1), (cpu - firstCpu) / (repeat - 1));
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
