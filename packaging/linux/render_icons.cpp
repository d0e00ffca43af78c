// vorantis-render-icons FOLDER SIZE...
// Writes the application icon as FOLDER/<n>x<n>/apps/vorantis.png for each SIZE (the hicolor
// theme's layout). It is the tray icon in its connected look, drawn by the GUI's own code, so the
// launcher, the window and the tray show the same mark.
#include <QDir>
#include <QImage>
#include <QString>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "visual/theme.h"
#include "widgets/icons.h"

namespace {

constexpr int MIN_SIZE = 16;
constexpr int MAX_SIZE = 1024;

bool parse_size(std::string_view text, int& size) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    return ec == std::errc() && end == text.data() + text.size() && size >= MIN_SIZE && size <= MAX_SIZE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vorantis-render-icons FOLDER SIZE...\n");
        return 2;
    }
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        int size = 0;
        if (!parse_size(argv[i], size)) {
            std::fprintf(stderr, "vorantis-render-icons: size %s is not a whole number from %d to %d\n",
                         argv[i], MIN_SIZE, MAX_SIZE);
            return 2;
        }
        sizes.push_back(size);
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The connected look carries only brand colours, so the theme chosen here changes nothing.
    const vorantis::Theme& theme = vorantis::theme_or_default("");
    for (int size : sizes) {
        const QString dir = folder + QStringLiteral("/%1x%1/apps").arg(size);
        const QString file = dir + QStringLiteral("/vorantis.png");
        const QImage image = vorantis::render_pixmap(theme, QStringLiteral("connected"), size);
        if (!QDir().mkpath(dir) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "vorantis-render-icons: cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
