// The user guide: the page shipped beside the program, opened in the browser.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "controller/app.h"
#include "controller/guarded.h"
#include "desktop/user_guide.h"

namespace vorantis {

QMessageBox* VorantisApp::guide_message() const {
    return guide_message_.data();
}

void VorantisApp::open_guide() {
    guarded("打开使用说明", [&] {
        const QString dir =
            env_.program_dir.isEmpty() ? QCoreApplication::applicationDirPath() : env_.program_dir;
        const QString guide = find_user_guide(dir);
        if (!guide.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(guide))) return;
        QString text;
        if (guide.isEmpty()) {
            text =
                QStringLiteral("找不到使用说明（%1）。已查找：\n").arg(QString::fromUtf8(USER_GUIDE_FILE)) +
                user_guide_places(dir).join(QLatin1Char('\n')) +
                QStringLiteral("\n\n请把 VORANTIS 的整个文件夹重新解压，或重新安装软件包。");
        } else {
            text =
                QStringLiteral("无法打开使用说明：没有可以打开网页的程序。\n\n请用浏览器打开这个文件：\n") +
                guide;
        }
        // One message at a time; it does not hold up the cards and the stream.
        if (guide_message_) guide_message_->close();
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("VORANTIS 使用说明"), text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->show();
        guide_message_ = box;
    });
}

}  // namespace vorantis
