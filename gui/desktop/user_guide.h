#pragma once

#include <QString>
#include <QStringList>

namespace vorantis {

// The user guide's page, made from docs/guide at build time.
inline constexpr const char* USER_GUIDE_FILE = "使用说明.html";

// Where the guide of a program in `program_dir` can be, in the order it is looked for: beside
// the program (the Windows folder, a build tree), then the package's documentation folder
// (/usr/lib/vorantis -> /usr/share/doc/vorantis).
QStringList user_guide_places(const QString& program_dir);
// The first of those places that holds the guide as a file; empty when none does.
QString find_user_guide(const QString& program_dir);

}  // namespace vorantis
