/*
 * Builds the guide's possible paths from the program's folder and returns the first that is a
 * regular file, so a folder of that name is passed over.
 */
#include "desktop/user_guide.h"

#include <QDir>
#include <QFileInfo>

namespace vorantis {

QStringList user_guide_places(const QString& program_dir) {
    const QDir dir(program_dir);
    const QString file = QString::fromUtf8(USER_GUIDE_FILE);
    return {QDir::cleanPath(dir.filePath(file)),
            QDir::cleanPath(dir.filePath(QStringLiteral("../../share/doc/vorantis/") + file))};
}

QString find_user_guide(const QString& program_dir) {
    for (const QString& place : user_guide_places(program_dir))
        if (QFileInfo(place).isFile()) return place;
    return {};
}

}  // namespace vorantis
