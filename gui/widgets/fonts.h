#pragma once

#include <QFont>
#include <string>
#include <vector>

namespace vorantis {

// A font with the family list in order, `size` in pixels, `weight`, and absolute letter
// spacing of `spacing` pixels when it is not zero.
QFont qfont(const std::vector<std::string>& families, int size, QFont::Weight weight = QFont::Normal,
            double spacing = 0.0);

// The themes name Windows fonts. Where one is not installed, map it to an installed
// family of the same kind: monospaced names to a monospaced font (codes and times keep
// their columns), the others to a sans-serif font with Chinese glyphs. Needs the
// application object; does nothing for names that are installed.
void install_font_fallbacks();

}  // namespace vorantis
