// Which installed face draws the Chinese glyphs of the themes' texts: one face, whether the text is
// set in the UI font or in the monospaced one (each face of a collection file is mapped and read on
// its own, a few MB of resident memory each).
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <set>

#include "visual/theme.h"
#include "widgets/fonts.h"

namespace vorantis {
namespace {

// The families of the faces that draw `text` in `font`, in lower case (a family found through a
// substitution is named as it was asked for).
std::set<QString> drawing_families(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::set<QString> out;
    for (const QGlyphRun& run : layout.glyphRuns()) out.insert(run.rawFont().familyName().toLower());
    return out;
}

TEST(Fonts, ChineseGlyphsOfMonospacedTextComeFromTheUiFace) {
    const QString chinese = QStringLiteral("旭光电子补收");
    const auto ui = drawing_families(qfont(UI_FONTS, 13), chinese);
    ASSERT_EQ(ui.size(), 1u);
    if (!QFontDatabase::writingSystems(*ui.begin()).contains(QFontDatabase::SimplifiedChinese))
        GTEST_SKIP() << "no installed font with Chinese glyphs";
    for (const auto weight : {QFont::Normal, QFont::Bold}) {
        SCOPED_TRACE(weight);
        EXPECT_EQ(drawing_families(qfont(MONO_FONTS, 13, weight), chinese),
                  drawing_families(qfont(UI_FONTS, 13, weight), chinese));
    }
}

}  // namespace
}  // namespace vorantis
