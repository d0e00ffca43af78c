#include "widgets/fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include "widgets/qt_text.h"
#include "visual/theme.h"

namespace vorantis {

namespace {

// Installed-font candidates, best first, for each kind of family the themes name. The monospaced
// ones are Latin fonts: the Chinese glyphs of a monospaced text come from the Chinese names in the
// themes' list, as in the UI font. A Chinese monospaced face there would be a second face of the
// same collection file, mapped and read a second time (about 4 MB more resident memory), and is
// taken only when no Latin one is installed.
const char* const MONO_FALLBACKS[] = {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"};
const char* const MONO_LAST_RESORT[] = {"Noto Sans Mono CJK SC"};
const char* const UI_FALLBACKS[] = {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei",
                                    "Noto Sans SC", "DejaVu Sans"};

bool is_ui_family(const std::string& name) {
    for (const auto& f : UI_FONTS)
        if (f == name) return true;
    return false;
}

template <std::size_t N>
QStringList installed(const char* const (&candidates)[N]) {
    QStringList out;
    for (const char* name : candidates) {
        const QString family = QString::fromUtf8(name);
        if (QFontDatabase::hasFamily(family)) out << family;
    }
    return out;
}

}  // namespace

QFont qfont(const std::vector<std::string>& families, int size, QFont::Weight weight, double spacing) {
    QStringList names;
    for (const auto& f : families) names << qs(f);
    QFont font;
    font.setFamilies(names);
    font.setPixelSize(size);
    font.setWeight(weight);
    if (spacing != 0.0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

void install_font_fallbacks() {
    QStringList mono = installed(MONO_FALLBACKS);
    if (mono.isEmpty()) mono = installed(MONO_LAST_RESORT);
    const QStringList ui = installed(UI_FALLBACKS);
    std::vector<std::string> names = MONO_FONTS;
    names.insert(names.end(), UI_FONTS.begin(), UI_FONTS.end());
    for (const auto& name : names) {
        const QString family = qs(name);
        if (QFontDatabase::hasFamily(family) || !QFont::substitutes(family).isEmpty()) continue;
        // The Chinese names inside the monospaced list supply Chinese glyphs: they map to
        // the sans-serif fallback, as they do in the UI list.
        QFont::insertSubstitutions(family, is_ui_family(name) ? ui : mono);
    }
}

}  // namespace vorantis
